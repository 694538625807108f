# Builds TARGET (-D TARGET=...) in this build tree, for the checks that read what it writes: the
# packages, or the source release.
include(${CMAKE_CURRENT_LIST_DIR}/../check-helpers.cmake)
set(config "")
if(CONFIG)
  set(config --config ${CONFIG})
endif()
run_shown(${CMAKE_COMMAND} --build ${PROJECT_BINARY_DIR} ${config} --target ${TARGET})
