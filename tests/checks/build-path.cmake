# A build with debug information gives the same grade whatever the paths of its source and build
# directories: two RelWithDebInfo builds, one of this source and one of the source release unpacked
# elsewhere, each in a build directory at another depth, with this build's other settings.
include(${CMAKE_CURRENT_LIST_DIR}/../check-helpers.cmake)
set(scratch ${GRADE_CHECK_DIR})
fresh_directory(${scratch})
run(tar --extract --gzip --file=${GRADE_DIST_TARBALL} --directory=${scratch})

set(here ${scratch}/here)
set(elsewhere ${scratch}/somewhere/else/build)
foreach(pair IN ITEMS "${PROJECT_SOURCE_DIR}|${here}" "${scratch}/${GRADE_DIST_NAME}|${elsewhere}")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 source)
  list(GET pair 1 build)
  configure_like_this_build(${source} ${build} -DCMAKE_BUILD_TYPE=RelWithDebInfo
    -DBUILD_TESTING=OFF)
  run_shown(${CMAKE_COMMAND} --build ${build} --target grade)
endforeach()

file(SHA256 ${here}/grade here_sum)
file(SHA256 ${elsewhere}/grade elsewhere_sum)
if(NOT here_sum STREQUAL elsewhere_sum)
  message(FATAL_ERROR "grade built at two paths differs: ${here}/grade has sha256 ${here_sum}, "
    "${elsewhere}/grade has ${elsewhere_sum}")
endif()
# Proof that the builds carried what could have differed: the debug information.
run(${TOOL_readelf} --section-headers --wide ${here}/grade)
if(NOT run_output MATCHES " \\.debug_info ")
  message(FATAL_ERROR "the RelWithDebInfo grade has no debug information to compare")
endif()
message(STATUS "grade built at two paths, with debug information: the same bytes (${here_sum})")
