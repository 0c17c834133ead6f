# Extra CTest entries of the codec suite.

# Quantizer tables: the gtest cases whose suite name starts with "Quantizer" also carry the
# label "quantizer" (ctest -L quantizer).
tessaryn_discovered_test_property(tessaryn-tests-codec "^Quantizer" LABELS "codec;quantizer")

# Allocation failure of makeSharedQuantizer: replaces the global allocation functions, so it
# is a binary of its own.
add_executable(quantizer_alloc_test ${CMAKE_CURRENT_LIST_DIR}/tables/tools/QuantizerAllocTest.cpp)
target_include_directories(quantizer_alloc_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(quantizer_alloc_test PRIVATE tessaryn GTest::gtest GTest::gtest_main)
add_test(NAME quantizer_alloc_test COMMAND quantizer_alloc_test)
set_tests_properties(quantizer_alloc_test PROPERTIES LABELS "codec;quantizer")

# The numeric build settings of every codec source, read back from compile_commands.json.
add_test(NAME numeric_build_flags
         COMMAND ${CMAKE_COMMAND} -DCOMPILE_COMMANDS=${CMAKE_BINARY_DIR}/compile_commands.json
                 -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -P ${CMAKE_SOURCE_DIR}/scripts/check_numeric_flags.cmake)
set_tests_properties(numeric_build_flags PROPERTIES LABELS "codec;quantizer;numeric")

# Entropy coding and RDS: the directory of the suite's reference data, the
# independent stream decoder as a library for other suites, and the tool that
# regenerates the RDS golden file (run by hand; see codec/data/golden/README.md).
target_compile_definitions(tessaryn-tests-codec PRIVATE TESSARYN_CODEC_DATA_DIR="${CMAKE_CURRENT_LIST_DIR}/data")

add_library(tessaryn-codec-test-support STATIC ${CMAKE_CURRENT_LIST_DIR}/support/StreamDecoder.cpp
                                               ${CMAKE_CURRENT_LIST_DIR}/support/StreamMirrorDecoder.cpp)
target_include_directories(tessaryn-codec-test-support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(tessaryn-codec-test-support PUBLIC tessaryn)

add_executable(tessaryn-make-rds-golden ${CMAKE_CURRENT_LIST_DIR}/tools/MakeRdsGolden.cpp)
target_include_directories(tessaryn-make-rds-golden PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(tessaryn-make-rds-golden PRIVATE tessaryn)

# Encoder worker threads and encoder creation: the stress cases also carry the label
# "concurrency" (ctest -L concurrency), e.g. for a ThreadSanitizer build.
tessaryn_discovered_test_property(tessaryn-tests-codec "^(RarerudLifecycle|StreamEncoderLifecycle)\\." LABELS
                                  "codec;concurrency")

# Golden payloads of the current encoders: the tool that writes them (run by hand; see
# codec/data/golden/README.md). The test reads them from TESSARYN_CODEC_DATA_DIR/golden.
add_executable(tessaryn-make-encoder-golden ${CMAKE_CURRENT_LIST_DIR}/tools/MakeEncoderGolden.cpp
                                            ${CMAKE_CURRENT_LIST_DIR}/support/EncoderGoldenDriver.cpp)
target_include_directories(tessaryn-make-encoder-golden PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(tessaryn-make-encoder-golden PRIVATE tessaryn)

# Encoder creation under failing allocations: replaces the global allocation functions, so it
# is a binary of its own.
add_executable(stream_encoder_alloc_fail_test ${CMAKE_CURRENT_LIST_DIR}/tools/StreamEncoderAllocFailTest.cpp
                                              ${CMAKE_CURRENT_LIST_DIR}/support/EncoderGoldenDriver.cpp)
target_include_directories(stream_encoder_alloc_fail_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(stream_encoder_alloc_fail_test PRIVATE tessaryn GTest::gtest GTest::gtest_main)
add_test(NAME stream_encoder_alloc_fail_test COMMAND stream_encoder_alloc_fail_test)
set_tests_properties(stream_encoder_alloc_fail_test PROPERTIES LABELS "codec;concurrency")

# The golden payloads and decoder mirrors once more with every vector path held on its
# baseline form, whatever the processor offers.
add_test(NAME codec_golden_baseline_vectors
         COMMAND tessaryn-tests-codec --gtest_filter=*Golden*:*DecoderMirror*:PredictorUpdate.*:UpdateQuadPredictor.*)
set_tests_properties(codec_golden_baseline_vectors PROPERTIES LABELS "codec"
                     ENVIRONMENT "TZ=UTC;TESSARYN_BASELINE_VECTORS=1")
