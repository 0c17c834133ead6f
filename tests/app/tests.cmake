# Black-box runs of the program (label blackbox): signals, output, log files.
add_executable(tessaryn-pa-version ${CMAKE_CURRENT_SOURCE_DIR}/app/tools/PaVersion.cpp)
target_link_libraries(tessaryn-pa-version PRIVATE PkgConfig::PORTAUDIO)
# Every wait of the script is for a line or the program's end; each is only a
# hang guard (6 minutes, a minute beyond the program's overdue limit the script
# sets, times the deadline scale). "startup" starts the program 12 times, some
# 7 s of work on a quiet machine and about a minute on a tenth of one CPU. The
# limit here only ends a hang: it stays above one of the script's guards plus
# all the normal work, so that a hang is reported by the script with the
# program's output, and a slow machine's start-ups do not decide the outcome.
foreach(mode INT TERM HUP QUIT early startup settings nulldevice nohome masks)
  tessaryn_add_isolated_test(NAME blackbox.program.${mode} TIMEOUT 900 LABELS blackbox
                             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/app/tools/blackbox.sh
                                     $<TARGET_FILE:tessaryn-encoder> $<TARGET_FILE:tessaryn-pa-version> ${mode})
endforeach()
