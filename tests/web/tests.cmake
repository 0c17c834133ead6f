# The web suite compares served files with their sources: the asset folder and
# the npm packages the build installed.
target_compile_definitions(tessaryn-tests-web PRIVATE
  TESSARYN_WEB_ASSETS_DIR="${TESSARYN_WEB_ASSETS}" TESSARYN_WEB_NPM_DIR="${TESSARYN_WEB_NPM}/node_modules")
