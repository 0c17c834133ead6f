# The embedded web file tables: the npm packages pinned in
# src/web/assets/package-lock.json are installed into the build tree (again only
# when the lock file changes), then tools/embed-web-assets.cpp turns the files
# that src/web/assets/web-assets.manifest names into one generated C++ source of
# the tessaryn library.

set(TESSARYN_WEB_ASSETS ${CMAKE_SOURCE_DIR}/src/web/assets)
set(TESSARYN_WEB_NPM ${CMAKE_BINARY_DIR}/web-npm)
set(TESSARYN_WEB_TABLES ${CMAKE_BINARY_DIR}/generated/WebAssetTables.cpp)

find_program(TESSARYN_NPM npm)
if(NOT TESSARYN_NPM)
  message(FATAL_ERROR "npm was not found: the web files are installed from npm at build time. "
                      "Run scripts/setup.sh, which installs Node.js and npm when they are missing.")
endif()

# --ignore-scripts: npm's jquery 1.8.3 depends on packages with a native build
# step; only its browser build (tmp/jquery.js) is used.
add_custom_command(
  OUTPUT ${TESSARYN_WEB_NPM}/npm-ci.stamp
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TESSARYN_WEB_NPM}
  COMMAND ${CMAKE_COMMAND} -E copy ${TESSARYN_WEB_ASSETS}/package.json ${TESSARYN_WEB_ASSETS}/package-lock.json
          ${TESSARYN_WEB_ASSETS}/.npmrc ${TESSARYN_WEB_NPM}
  COMMAND ${TESSARYN_NPM} ci --ignore-scripts --no-audit --no-fund --loglevel=error
  COMMAND ${CMAKE_COMMAND} -E touch ${TESSARYN_WEB_NPM}/npm-ci.stamp
  WORKING_DIRECTORY ${TESSARYN_WEB_NPM}
  DEPENDS ${TESSARYN_WEB_ASSETS}/package.json ${TESSARYN_WEB_ASSETS}/package-lock.json ${TESSARYN_WEB_ASSETS}/.npmrc
  COMMENT "Installing the pinned web packages (npm ci)"
  VERBATIM)

add_executable(tessaryn-embed-web-assets ${CMAKE_SOURCE_DIR}/tools/embed-web-assets.cpp)

file(GLOB_RECURSE TESSARYN_WEB_ASSET_FILES CONFIGURE_DEPENDS
     ${TESSARYN_WEB_ASSETS}/classic/* ${TESSARYN_WEB_ASSETS}/common/* ${TESSARYN_WEB_ASSETS}/modern/*)

add_custom_command(
  OUTPUT ${TESSARYN_WEB_TABLES}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND tessaryn-embed-web-assets ${TESSARYN_WEB_ASSETS}/web-assets.manifest ${TESSARYN_WEB_ASSETS}
          ${TESSARYN_WEB_NPM}/node_modules ${TESSARYN_WEB_TABLES}
  DEPENDS tessaryn-embed-web-assets ${TESSARYN_WEB_ASSETS}/web-assets.manifest ${TESSARYN_WEB_ASSET_FILES}
          ${TESSARYN_WEB_NPM}/npm-ci.stamp
  COMMENT "Embedding the web files"
  VERBATIM)
