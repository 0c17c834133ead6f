# Black-box runs of the program (label blackbox): signals, output, log files.
add_executable(tessaryn-pa-version ${CMAKE_CURRENT_SOURCE_DIR}/app/tools/PaVersion.cpp)
target_link_libraries(tessaryn-pa-version PRIVATE PkgConfig::PORTAUDIO)
foreach(mode INT TERM HUP QUIT early startup settings nulldevice nohome masks)
  add_test(NAME blackbox.program.${mode}
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/app/tools/blackbox.sh
                   $<TARGET_FILE:tessaryn-encoder> $<TARGET_FILE:tessaryn-pa-version> ${mode})
  set_tests_properties(blackbox.program.${mode} PROPERTIES LABELS blackbox TIMEOUT 60)
endforeach()
