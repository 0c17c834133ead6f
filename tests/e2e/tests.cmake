# The program end to end (label e2e): the suite starts the built encoder as a
# child process, so it needs it built first and knows its path.
target_compile_definitions(tessaryn-tests-e2e PRIVATE TESSARYN_ENCODER_PATH="$<TARGET_FILE:tessaryn-encoder>")
add_dependencies(tessaryn-tests-e2e tessaryn-encoder)
# The independent payload decoder of the codec tests reads the RDS sections.
target_link_libraries(tessaryn-tests-e2e PRIVATE tessaryn-codec-test-support)
# The GPS run takes some 75 s of wall time by design, plus up to a minute for a
# JACK server on a loaded machine; the time-out is its hang guard.
tessaryn_discovered_test_property(tessaryn-tests-e2e "^ProgramGpsStreamTest\\." TIMEOUT 180)
# The web runs need no sound card. The time-out run waits 25 s by design; the
# storm's many connections take a while on a loaded machine.
tessaryn_discovered_test_property(tessaryn-tests-e2e "^ProgramWebTest\\." LABELS "e2e;web")
tessaryn_discovered_test_property(tessaryn-tests-e2e "^ProgramWebTest\\." TIMEOUT 180)
# The JSON stream control waits up to 45 s for the automatic save after a
# minute-long paced input; the time-out is its hang guard.
tessaryn_discovered_test_property(tessaryn-tests-e2e "^JsonStreamControl\\." TIMEOUT 180)
# The program's JSON remote control needs no sound card; it waits for an
# automatic save (up to 45 s) in each of its runs.
tessaryn_discovered_test_property(tessaryn-tests-e2e "^JsonRemoteControl\\." LABELS "e2e;web")
tessaryn_discovered_test_property(tessaryn-tests-e2e "^JsonRemoteControl\\." TIMEOUT 180)
