# The program end to end (label e2e): the suite starts the built encoder as a
# child process, so it needs it built first and knows its path.
target_compile_definitions(tessaryn-tests-e2e PRIVATE TESSARYN_ENCODER_PATH="$<TARGET_FILE:tessaryn-encoder>")
add_dependencies(tessaryn-tests-e2e tessaryn-encoder)
# The independent payload decoder of the codec tests reads the RDS sections.
target_link_libraries(tessaryn-tests-e2e PRIVATE tessaryn-codec-test-support)
