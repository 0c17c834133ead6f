# The program end to end (label e2e): the suite starts the built encoder as a
# child process, so it needs it built first and knows its path.
target_compile_definitions(tessaryn-tests-e2e PRIVATE TESSARYN_ENCODER_PATH="$<TARGET_FILE:tessaryn-encoder>")
add_dependencies(tessaryn-tests-e2e tessaryn-encoder)
# The independent payload decoder of the codec tests reads the RDS sections.
target_link_libraries(tessaryn-tests-e2e PRIVATE tessaryn-codec-test-support)
# Every case runs isolated with the default time-out (tests/CMakeLists.txt);
# those below are fitted to longer ones. Every time-out here is a hang guard:
# at 8 jobs on one CPU a case runs 8 and more times slower, and a JACK server
# start alone may take up to a minute. The cases' own waits (a first packet
# or the web port within 2 minutes, the program's end within its overdue
# limit of 2 minutes) are hang guards as well, and these stay above them.
# The paced sound-card runs: some 15 to 30 s each on a quiet machine.
tessaryn_discovered_test_property(tessaryn-tests-e2e "ProgramStreamTest\\." TIMEOUT 400)
tessaryn_discovered_test_property(tessaryn-tests-e2e "ProgramSoundcardRecoveryTest\\." TIMEOUT 400)
tessaryn_discovered_test_property(tessaryn-tests-e2e "^VersionSwitchTest\\." TIMEOUT 400)
# The GPS run captures until its stamps have settled (some 75 s on a quiet
# machine, its own hang guard 540 s), plus the program's start and end.
tessaryn_discovered_test_property(tessaryn-tests-e2e "^ProgramGpsStreamTest\\." TIMEOUT 900)
# The web runs need no sound card. The time-out run waits 25 s by design; the
# storm's many connections take a while on a loaded machine.
tessaryn_discovered_test_property(tessaryn-tests-e2e "^ProgramWebTest\\." LABELS "e2e;web")
tessaryn_discovered_test_property(tessaryn-tests-e2e "^ProgramWebTest\\." TIMEOUT 180)
# The "/update" runs of the program serve the web suite as well.
tessaryn_discovered_test_property(tessaryn-tests-e2e "^ProgramUpdateTest\\." LABELS "e2e;web")
# The program's web pages (labels e2e and web).
tessaryn_discovered_test_property(tessaryn-tests-e2e "^WebProgram\\." LABELS "e2e;web")

# Browser checks (labels e2e and browser): Node scenarios drive the system's
# Chromium (/usr/bin/chromium, from scripts/test.sh) with playwright-core, pinned
# in tests/e2e/browser/package-lock.json and installed into the build tree.
set(TESSARYN_BROWSER_DIR ${CMAKE_BINARY_DIR}/e2e-browser)
find_program(TESSARYN_NODE_FOR_BROWSER node)
if(TESSARYN_NODE_FOR_BROWSER AND TESSARYN_NPM)
  add_custom_command(
    OUTPUT ${TESSARYN_BROWSER_DIR}/npm-ci.stamp
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TESSARYN_BROWSER_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/e2e/browser/package.json
            ${CMAKE_CURRENT_SOURCE_DIR}/e2e/browser/package-lock.json ${CMAKE_CURRENT_SOURCE_DIR}/e2e/browser/.npmrc
            ${TESSARYN_BROWSER_DIR}
    COMMAND ${TESSARYN_NPM} ci --ignore-scripts --no-audit --no-fund --loglevel=error
    COMMAND ${CMAKE_COMMAND} -E touch ${TESSARYN_BROWSER_DIR}/npm-ci.stamp
    WORKING_DIRECTORY ${TESSARYN_BROWSER_DIR}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/e2e/browser/package.json ${CMAKE_CURRENT_SOURCE_DIR}/e2e/browser/package-lock.json
    COMMENT "Installing playwright-core for the browser tests (npm ci)"
    VERBATIM)
  add_custom_target(tessaryn-browser-packages DEPENDS ${TESSARYN_BROWSER_DIR}/npm-ci.stamp)
  add_dependencies(tessaryn-tests-e2e tessaryn-browser-packages)
endif()
target_compile_definitions(tessaryn-tests-e2e PRIVATE
  TESSARYN_NODE_PROGRAM="${TESSARYN_NODE_FOR_BROWSER}"
  TESSARYN_BROWSER_NODE_MODULES="${TESSARYN_BROWSER_DIR}/node_modules"
  TESSARYN_BROWSER_SCENARIOS="${CMAKE_CURRENT_SOURCE_DIR}/e2e/browser"
  TESSARYN_BROWSER_ARTIFACTS="${CMAKE_BINARY_DIR}/test-artifacts/browser")
tessaryn_discovered_test_property(tessaryn-tests-e2e "^BrowserTest\\." LABELS "e2e;browser")
tessaryn_discovered_test_property(tessaryn-tests-e2e "^BrowserTest\\." RESOURCE_LOCK browser)
# The scenarios take up to a minute and a half on a quiet machine and ten
# times that where eight jobs share one processor. Each wait of a scenario ends
# a hang after three minutes, naming its step; the scenario's own limit
# (kScenarioLimit, 1200 s, e2e/support/BrowserScenario.h) and this time-out,
# above it by the program's start and end, only end a hang as well.
tessaryn_discovered_test_property(tessaryn-tests-e2e "^BrowserTest\\." TIMEOUT 1500)
# The JSON stream control waits for the automatic save (30 s after the last
# change); the time-out is its hang guard.
tessaryn_discovered_test_property(tessaryn-tests-e2e "^JsonStreamControl\\." TIMEOUT 400)
# The program's JSON remote control needs no sound card; it waits for an
# automatic save (30 s after the last change) in each of its runs.
tessaryn_discovered_test_property(tessaryn-tests-e2e "^JsonRemoteControl\\." LABELS "e2e;web")
tessaryn_discovered_test_property(tessaryn-tests-e2e "^JsonRemoteControl\\." TIMEOUT 400)
# The widget script's help lines as the program serves them.
tessaryn_discovered_test_property(tessaryn-tests-e2e "^ProgramHelpLinesTest\\." LABELS "e2e;web")
# Twenty polling tabs, a remote-control client and four attacks in turn on the
# streaming program: about 25 s of wall time by design, plus a JACK server's
# start; the time-out is its hang guard.
tessaryn_discovered_test_property(tessaryn-tests-e2e "^ProgramWebCapacity\\." LABELS "e2e;web")
tessaryn_discovered_test_property(tessaryn-tests-e2e "^ProgramWebCapacity\\." TIMEOUT 180)
# The "/update" run with the paced card: about 100 s of wall time by design
# (an automatic save, then 30 s of twenty polling clients); the time-out is
# its hang guard.
tessaryn_discovered_test_property(tessaryn-tests-e2e "^ProgramUpdateStream\\." TIMEOUT 400)

# An audio library that never answers: a stand-in for its initialisation,
# preloaded into the program. Start-up and shutdown take some 10 s together
# on a quiet machine; the time-out is a hang guard.
add_library(tessaryn-held-audio SHARED ${CMAKE_CURRENT_SOURCE_DIR}/e2e/tools/HeldAudioLibrary.c)
target_link_libraries(tessaryn-held-audio PRIVATE PkgConfig::PORTAUDIO)
add_dependencies(tessaryn-tests-e2e tessaryn-held-audio)
target_compile_definitions(tessaryn-tests-e2e PRIVATE
  TESSARYN_HELD_AUDIO_LIBRARY="$<TARGET_FILE:tessaryn-held-audio>")
tessaryn_discovered_test_property(tessaryn-tests-e2e "^ProgramHeldAudio\\." TIMEOUT 300)

# The long run (scripts/soak.sh MINUTES builds and starts it; no CTest entry).
add_executable(tessaryn-soak EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/tools/SoakRun.cpp
               ${CMAKE_CURRENT_LIST_DIR}/support/ProgramHarness.cpp ${CMAKE_CURRENT_LIST_DIR}/support/E2ePackets.cpp)
target_link_libraries(tessaryn-soak PRIVATE tessaryn-test-support GTest::gtest_main)
target_compile_definitions(tessaryn-soak PRIVATE TESSARYN_ENCODER_PATH="$<TARGET_FILE:tessaryn-encoder>")
add_dependencies(tessaryn-soak tessaryn-encoder)
