# The web suite compares served files with their sources: the asset folder and
# the npm packages the build installed.
target_compile_definitions(tessaryn-tests-web PRIVATE
  TESSARYN_WEB_ASSETS_DIR="${TESSARYN_WEB_ASSETS}" TESSARYN_WEB_NPM_DIR="${TESSARYN_WEB_NPM}/node_modules")

# The browser scripts' own logic under Node's test runner (no packages beyond
# the pinned web packages the build installed): the classic engine in web/js,
# the application in web/js/app.
find_program(TESSARYN_NODE node)
# The widget declarations are also run through the widget library by Node
# (skipped when there is none).
if(TESSARYN_NODE)
  target_compile_definitions(tessaryn-tests-web PRIVATE TESSARYN_NODE_PROGRAM="${TESSARYN_NODE}")
else()
  target_compile_definitions(tessaryn-tests-web PRIVATE TESSARYN_NODE_PROGRAM="")
endif()
if(TESSARYN_NODE)
  file(GLOB TESSARYN_WEB_JS_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/web/js/*.test.js
       ${CMAKE_CURRENT_SOURCE_DIR}/web/js/app/*.test.js)
  add_test(NAME web-js COMMAND ${TESSARYN_NODE} --test ${TESSARYN_WEB_JS_TESTS})
  set_tests_properties(web-js PROPERTIES LABELS web-js
    ENVIRONMENT "NODE_PATH=${TESSARYN_WEB_NPM}/node_modules;TESSARYN_WEB_ASSETS=${TESSARYN_WEB_ASSETS}")
else()
  # The entry stands without Node.js too: skipped on a developer's machine,
  # failed under CI=true, where the missing tool must not pass unseen.
  add_test(NAME web-js COMMAND sh -c "echo 'node (Node.js) is not installed'; [ \"$CI\" = true ] && exit 1; exit 77")
  set_tests_properties(web-js PROPERTIES LABELS web-js SKIP_RETURN_CODE 77)
endif()

# Every case runs isolated with the suites' default time-out of ten minutes
# (tests/CMakeLists.txt), a hang guard: the program's own quiet period of 30 s
# by design, and the fifty rounds of a server started and stopped with clients
# in every state, about 20 s on an idle machine and several times that where
# eight jobs share one core, stay far below it.
