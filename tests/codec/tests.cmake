# Codec suite extras: the directory of its reference data, the independent
# stream decoder as a library for other suites, and the golden-file tool.
target_compile_definitions(tessaryn-tests-codec PRIVATE
  TESSARYN_CODEC_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/codec/data")

add_library(tessaryn-codec-test-support STATIC ${CMAKE_CURRENT_SOURCE_DIR}/codec/support/StreamDecoder.cpp)
target_include_directories(tessaryn-codec-test-support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(tessaryn-codec-test-support PUBLIC tessaryn)

# Regenerates tests/codec/data/golden/rds-biphase.bin (run by hand; see the README there).
add_executable(tessaryn-make-rds-golden ${CMAKE_CURRENT_SOURCE_DIR}/codec/tools/MakeRdsGolden.cpp)
target_include_directories(tessaryn-make-rds-golden PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(tessaryn-make-rds-golden PRIVATE tessaryn)
