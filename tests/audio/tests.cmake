# The concurrency cases once more as one entry with its own label and a
# time-out, for the sanitizer run (ctest -L concurrency).
add_test(NAME audio-concurrency COMMAND tessaryn-tests-audio --gtest_filter=*Concurrency*)
set_tests_properties(audio-concurrency PROPERTIES LABELS "audio;concurrency" TIMEOUT 300 ENVIRONMENT "TZ=UTC")
