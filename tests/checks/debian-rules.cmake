# The debian/rules override PACKAGING.md gives packagers, taken from it as it stands, run by
# dh_auto_test as a Debian package's build runs it, on the source release the distcheck built: it
# must run the distribution's tests, every one, and pass. The same override, made to select no
# test, must fail: the slip it guards against (a label or regex that quoting has changed)
# otherwise passes with "No tests were found".
include(${CMAKE_CURRENT_LIST_DIR}/../check-helpers.cmake)

set(scratch ${GRADE_CHECK_DIR})
set(source ${GRADE_RELEASE_SOURCE})
set(build ${GRADE_RELEASE_BUILD})
fresh_directory(${scratch})
if(NOT EXISTS ${build}/CTestTestfile.cmake)
  message(FATAL_ERROR "the distcheck left no build of the release in ${build}")
endif()

# PACKAGING.md's first fenced block of make, with any indent taken off.
file(READ ${source}/PACKAGING.md readme)
if(NOT readme MATCHES "\n( *)```make\n(([^`][^\n]*)?\n)*( *)```")
  message(FATAL_ERROR "PACKAGING.md shows no block of make")
endif()
set(indent "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^\n *```make\n" "" override "${CMAKE_MATCH_0}")
if(NOT override MATCHES "override_dh_auto_test:")
  message(FATAL_ERROR "PACKAGING.md's first block of make is no debian/rules override:\n${override}")
endif()
string(REGEX REPLACE "\n *```$" "\n" override "${override}")
if(indent)
  string(REGEX REPLACE "(^|\n)${indent}" "\\1" override "${override}")
endif()
message(STATUS "PACKAGING.md's override:\n${override}")

file(MAKE_DIRECTORY ${scratch}/debian)
file(WRITE ${scratch}/debian/control "\
Source: grade
Section: utils
Priority: optional
Maintainer: ${GRADE_MAINTAINER}
Build-Depends: debhelper-compat (= 13), cmake, libgtest-dev
Standards-Version: 4.6.2
Rules-Requires-Root: no

Package: grade
Architecture: any
Depends: \${shlibs:Depends}, \${misc:Depends}
Description: report on one fixed score
 Made by the project's own check of its debian/rules override.
")
file(WRITE ${scratch}/debian/changelog "\
grade (${PROJECT_VERSION}-1) unstable; urgency=medium

  * Made by the project's own check of its debian/rules override.

 -- ${GRADE_MAINTAINER}  Thu, 01 Jan 2026 00:00:00 +0000
")
set(rules "#!/usr/bin/make -f\n%:\n\tdh $@\n\n")
file(WRITE ${scratch}/debian/rules ${rules} "${override}")
file(CHMOD ${scratch}/debian/rules FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
  GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# dh finds a CMake project by its CMakeLists.txt, and its build in obj-TRIPLET: here the release
# and the distcheck's build of it, which this needs no second build for.
run(${TOOL_dpkg-architecture} -qDEB_HOST_GNU_TYPE)
string(STRIP "${run_output}" triplet)
file(CREATE_LINK ${source}/CMakeLists.txt ${scratch}/CMakeLists.txt SYMBOLIC)
file(CREATE_LINK ${build} ${scratch}/obj-${triplet} SYMBOLIC)

# parallel= gives dh_auto_test the jobs ctest counted this check for.
execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_OPTIONS=parallel=${GRADE_JOBS}
  make -f debian/rules override_dh_auto_test
  WORKING_DIRECTORY ${scratch} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
message(STATUS "debian/rules override_dh_auto_test (status ${status}):\n${out}${err}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "PACKAGING.md's override failed (${status})")
endif()
if(NOT out MATCHES "100% tests passed, 0 tests failed out of ([0-9]+)")
  message(FATAL_ERROR "dh_auto_test reported no passing run of the tests")
endif()
set(ran ${CMAKE_MATCH_1})
run(${CMAKE_CTEST_COMMAND} --test-dir ${build} --show-only -L distribution)
if(NOT run_output MATCHES "\nTotal Tests: ([0-9]+)")
  message(FATAL_ERROR "ctest lists no distribution tests in ${build}")
endif()
expect_equal("the number of tests the override ran" "${ran}" "${CMAKE_MATCH_1}")

# The same override with a label no test carries, as a slip would leave it.
string(REPLACE "-L distribution" "-L no_such_label" slipped "${override}")
file(WRITE ${scratch}/debian/rules.slipped ${rules} "${slipped}")
execute_process(COMMAND make -f debian/rules.slipped override_dh_auto_test
  WORKING_DIRECTORY ${scratch} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(status EQUAL 0 OR NOT "${out}${err}" MATCHES "No tests were found")
  message(SEND_ERROR "the override, selecting no test, did not fail (status ${status}):\n"
    "${out}${err}")
endif()
