# The worker-pass and integration tests once more under the concurrency label
# (run them in the ThreadSanitizer build with `ctest -L concurrency`).
add_test(NAME demod-worker-and-integration
         COMMAND tessaryn-tests-demod --gtest_filter=DemodulatingSource*)
set_tests_properties(demod-worker-and-integration PROPERTIES LABELS "demod;concurrency" ENVIRONMENT "TZ=UTC")
