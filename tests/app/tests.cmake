# Black-box runs of the program (label blackbox): signals, output, log files.
add_executable(tessaryn-pa-version ${CMAKE_CURRENT_SOURCE_DIR}/app/tools/PaVersion.cpp)
target_link_libraries(tessaryn-pa-version PRIVATE PkgConfig::PORTAUDIO)
foreach(mode INT TERM HUP QUIT early startup settings nulldevice nohome masks)
  tessaryn_add_isolated_test(NAME blackbox.program.${mode} TIMEOUT 60 LABELS blackbox
                             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/app/tools/blackbox.sh
                                     $<TARGET_FILE:tessaryn-encoder> $<TARGET_FILE:tessaryn-pa-version> ${mode})
endforeach()
