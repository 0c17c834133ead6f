# The parameter suite's own reference data (the tree catalogue dump).
target_compile_definitions(tessaryn-tests-params PRIVATE
  TESSARYN_PARAMS_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/params/data")
