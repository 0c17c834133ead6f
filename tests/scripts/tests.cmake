# The set-up scripts (label scripts): the test command's count of jobs.
add_test(NAME scripts.test-jobs
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/scripts/TestJobsTest.sh ${CMAKE_SOURCE_DIR}/scripts/test-jobs.sh)
set_tests_properties(scripts.test-jobs PROPERTIES LABELS scripts)
