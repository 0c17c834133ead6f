# The concurrency cases once more as one entry with its own label and a
# time-out, for the sanitizer run (ctest -L concurrency).
add_test(NAME audio-concurrency COMMAND tessaryn-tests-audio --gtest_filter=*Concurrency*)
tessaryn_scaled_timeout(timeout 300)
set_tests_properties(audio-concurrency PROPERTIES LABELS "audio;concurrency" TIMEOUT ${timeout} ENVIRONMENT "TZ=UTC")

# Block step cases (suites named BlockStep...) also carry the label "blockstep".
tessaryn_discovered_test_property(tessaryn-tests-audio "^BlockStep" LABELS "audio;blockstep")
add_test(NAME blockstep-concurrency COMMAND tessaryn-tests-audio --gtest_filter=BlockStepConcurrency*)
tessaryn_scaled_timeout(timeout 300)
set_tests_properties(blockstep-concurrency PROPERTIES LABELS "audio;blockstep;concurrency" TIMEOUT ${timeout}
                     ENVIRONMENT "TZ=UTC")

# Golden link of the block step: the encoder golden driver (generator and record reader) and
# the independent stream decoder of the codec suite, and the codec suite's golden records.
target_sources(tessaryn-tests-audio PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/codec/support/EncoderGoldenDriver.cpp)
target_link_libraries(tessaryn-tests-audio PRIVATE tessaryn-codec-test-support)
target_compile_definitions(tessaryn-tests-audio PRIVATE
  TESSARYN_CODEC_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/codec/data")

# The block step's golden link once more with every vector path held on its baseline
# form.
add_test(NAME blockstep_golden_baseline_vectors COMMAND tessaryn-tests-audio --gtest_filter=BlockStepGolden*)
set_tests_properties(blockstep_golden_baseline_vectors PROPERTIES LABELS "audio;blockstep"
                     ENVIRONMENT "TZ=UTC;TESSARYN_BASELINE_VECTORS=1")
