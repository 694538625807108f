# The debian/rules override PACKAGING.md gives for a build without the tests, taken from it as it
# stands and run by dh_auto_configure on the source release: under DEB_BUILD_OPTIONS=nocheck the
# build it configures leaves the suite out, and without nocheck it keeps it, since dh_auto_build
# builds every target either way.
include(${CMAKE_CURRENT_LIST_DIR}/../check-helpers.cmake)

set(scratch ${GRADE_CHECK_DIR})
set(source ${GRADE_RELEASE_SOURCE})
fresh_directory(${scratch})
if(NOT EXISTS ${source}/CMakeLists.txt)
  message(FATAL_ERROR "the distcheck left no unpacked release in ${source}")
endif()

# PACKAGING.md's fenced block of make that overrides dh_auto_configure, with any indent taken off.
file(READ ${source}/PACKAGING.md page)
string(REGEX MATCHALL "\n *```make\n([^`][^\n]*\n)*( *)```" blocks "${page}")
set(override "")
foreach(block IN LISTS blocks)
  if(block MATCHES "override_dh_auto_configure:")
    string(REGEX REPLACE "^\n( *)```make\n" "" override "${block}")
    set(indent "${CMAKE_MATCH_1}")
    string(REGEX REPLACE "\n *```$" "\n" override "${override}")
    if(indent)
      string(REGEX REPLACE "(^|\n)${indent}" "\\1" override "${override}")
    endif()
  endif()
endforeach()
if(override STREQUAL "")
  message(FATAL_ERROR "PACKAGING.md shows no block of make that overrides dh_auto_configure")
endif()
message(STATUS "PACKAGING.md's override:\n${override}")

# The release as dh finds a package's source, with a debian/ directory of this check's own beside
# the release's files, which stay where the distcheck left them.
file(GLOB entries RELATIVE ${source} ${source}/* ${source}/.[!.]*)
foreach(entry IN LISTS entries)
  file(CREATE_LINK ${source}/${entry} ${scratch}/${entry} SYMBOLIC)
endforeach()
file(MAKE_DIRECTORY ${scratch}/debian)
file(WRITE ${scratch}/debian/control "\
Source: grade
Section: utils
Priority: optional
Maintainer: ${GRADE_MAINTAINER}
Build-Depends: debhelper-compat (= 13), cmake
Standards-Version: 4.6.2
Rules-Requires-Root: no

Package: grade
Architecture: any
Depends: \${shlibs:Depends}, \${misc:Depends}
Description: report on one fixed score
 Made by the project's own check of its debian/rules override for nocheck.
")
file(WRITE ${scratch}/debian/changelog "\
grade (${PROJECT_VERSION}-1) unstable; urgency=medium

  * Made by the project's own check of its debian/rules override for nocheck.

 -- ${GRADE_MAINTAINER}  Thu, 01 Jan 2026 00:00:00 +0000
")
file(WRITE ${scratch}/debian/rules "#!/usr/bin/make -f\n%:\n\tdh $@\n\n" "${override}")
file(CHMOD ${scratch}/debian/rules FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
  GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
run(${TOOL_dpkg-architecture} -qDEB_HOST_GNU_TYPE)
string(STRIP "${run_output}" triplet)
set(build ${scratch}/obj-${triplet})

# configured_with(OPTIONS EXPECTED): the override, run with DEB_BUILD_OPTIONS=OPTIONS, configures
# a build whose BUILD_TESTING is EXPECTED.
function(configured_with options expected)
  file(REMOVE_RECURSE ${build})
  execute_process(COMMAND ${CMAKE_COMMAND} -E env "DEB_BUILD_OPTIONS=${options}"
    make -f debian/rules override_dh_auto_configure
    WORKING_DIRECTORY ${scratch} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the override, with DEB_BUILD_OPTIONS='${options}', failed (status "
      "${status}):\n${out}${err}")
  endif()
  file(STRINGS ${build}/CMakeCache.txt testing REGEX "^BUILD_TESTING:BOOL=")
  expect_equal("BUILD_TESTING with DEB_BUILD_OPTIONS='${options}'" "${testing}"
    "BUILD_TESTING:BOOL=${expected}")
  if(expected STREQUAL "OFF" AND EXISTS ${build}/tests)
    message(SEND_ERROR "with DEB_BUILD_OPTIONS='${options}', the build has the tests in "
      "${build}/tests")
  endif()
  message(STATUS "DEB_BUILD_OPTIONS='${options}': ${testing}")
endfunction()
configured_with("nocheck" OFF)
configured_with("" ON)
