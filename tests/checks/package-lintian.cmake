# Debian's package checker finds no error and no warning in the Debian package.
include(${CMAKE_CURRENT_LIST_DIR}/../check-helpers.cmake)
built_package(deb "\\.deb$")
run_shown(${TOOL_lintian} --fail-on error,warning ${deb})
