# The acceptance suite runs the probe tool and reads the quoted table values.
target_compile_definitions(tessaryn-tests-demod-acceptance PRIVATE
  TESSARYN_DEMOD_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/audio/data"
  TESSARYN_DEMOD_PROBE="$<TARGET_FILE:tessaryn-demod-probe>")
add_dependencies(tessaryn-tests-demod-acceptance tessaryn-demod-probe)
