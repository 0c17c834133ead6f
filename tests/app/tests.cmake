# Black-box runs of the program (label blackbox): signals, output, log files.
add_executable(tessaryn-pa-version ${CMAKE_CURRENT_SOURCE_DIR}/app/tools/PaVersion.cpp)
target_link_libraries(tessaryn-pa-version PRIVATE PkgConfig::PORTAUDIO)
# Every wait of the script is for a line or the program's end, each with its
# own 10 s guard (times the deadline scale); "startup" starts the program 12
# times. The limit here only ends a hang: it stays above the sum of those
# guards, so that a slow machine's start-ups do not decide the outcome.
foreach(mode INT TERM HUP QUIT early startup settings nulldevice nohome masks)
  tessaryn_add_isolated_test(NAME blackbox.program.${mode} TIMEOUT 300 LABELS blackbox
                             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/app/tools/blackbox.sh
                                     $<TARGET_FILE:tessaryn-encoder> $<TARGET_FILE:tessaryn-pa-version> ${mode})
endforeach()
