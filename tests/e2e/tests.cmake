# The program end to end (label e2e): the suite starts the built encoder as a
# child process, so it needs it built first and knows its path.
target_compile_definitions(tessaryn-tests-e2e PRIVATE TESSARYN_ENCODER_PATH="$<TARGET_FILE:tessaryn-encoder>")
add_dependencies(tessaryn-tests-e2e tessaryn-encoder)
# The independent payload decoder of the codec tests reads the RDS sections.
target_link_libraries(tessaryn-tests-e2e PRIVATE tessaryn-codec-test-support)
# The GPS run takes some 75 s of wall time by design, plus up to a minute for a
# JACK server on a loaded machine; the time-out is its hang guard. Discovered
# tests exist only when CTest reads the include files, so the property is set
# by a script read after them.
set(e2e_timeouts_file "${CMAKE_CURRENT_BINARY_DIR}/e2e_timeouts.cmake")
file(WRITE "${e2e_timeouts_file}"
     "set(gps_run \"ProgramGpsStreamTest.StampsFollowTheFedGpsSecondsOnceLocked\")\n"
     "list(FIND tessaryn-tests-e2e_TESTS \${gps_run} found)\n"
     "if(NOT found EQUAL -1)\n"
     "  set_tests_properties(\${gps_run} PROPERTIES TIMEOUT 180)\n"
     "endif()\n")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${e2e_timeouts_file}")
