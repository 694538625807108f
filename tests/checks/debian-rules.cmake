# The debian/rules override the README gives packagers, taken from the README as it stands: a plain
# dh build of the source release with it must run the distribution's tests, and pass. The same
# override, made to select no test, must fail: the slip it guards against (a label or regex that
# quoting has changed) otherwise passes with "No tests were found".
include(${CMAKE_CURRENT_LIST_DIR}/../check-helpers.cmake)

set(scratch ${GRADE_CHECK_DIR})
set(source ${scratch}/${GRADE_DIST_NAME})
fresh_directory(${scratch})
run(tar --extract --gzip --file=${GRADE_DIST_TARBALL} --directory=${scratch})

# The README's fenced block of make, indented as a list item's, with the indent taken off.
file(READ ${source}/README.md readme)
if(NOT readme MATCHES "\n( *)```make\n(([^`][^\n]*)?\n)*( *)```")
  message(FATAL_ERROR "the README shows no block of make")
endif()
set(indent "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^\n *```make\n" "" override "${CMAKE_MATCH_0}")
if(NOT override MATCHES "override_dh_auto_test:")
  message(FATAL_ERROR "the README's block of make is no debian/rules override:\n${override}")
endif()
string(REGEX REPLACE "\n *```$" "\n" override "${override}")
if(indent)
  string(REGEX REPLACE "(^|\n)${indent}" "\\1" override "${override}")
endif()
message(STATUS "the README's override:\n${override}")

file(MAKE_DIRECTORY ${source}/debian)
file(WRITE ${source}/debian/control "\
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
 Built by the project's own check of its debian/rules override.
")
file(WRITE ${source}/debian/changelog "\
grade (${PROJECT_VERSION}-1) unstable; urgency=medium

  * Built by the project's own check of its debian/rules override.

 -- ${GRADE_MAINTAINER}  Thu, 01 Jan 2026 00:00:00 +0000
")
# Linked as the README tells distributions to link it.
set(rules "#!/usr/bin/make -f\n%:\n\tdh $@\n\noverride_dh_auto_configure:\n\t"
  "dh_auto_configure -- -DGRADE_STATIC=OFF\n\n")
file(WRITE ${source}/debian/rules ${rules} "${override}")
file(CHMOD ${source}/debian/rules FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
  GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# -d: Debian's own build-dependencies are the prerequisites, not checked here; parallel= gives dh
# the jobs ctest counted this check for.
execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_OPTIONS=parallel=${GRADE_JOBS}
  ${TOOL_dpkg-buildpackage} -b -uc -us -d
  WORKING_DIRECTORY ${source} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
message(STATUS "dpkg-buildpackage (status ${status}):\n${out}${err}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "dpkg-buildpackage with the README's override failed (${status})")
endif()
if(NOT out MATCHES "100% tests passed, 0 tests failed out of ([0-9]+)")
  message(FATAL_ERROR "dh_auto_test reported no passing run of the tests")
endif()
set(ran ${CMAKE_MATCH_1})
file(GLOB build ${source}/obj-*)
run(${CMAKE_CTEST_COMMAND} --test-dir ${build} --show-only -L distribution)
if(NOT run_output MATCHES "\nTotal Tests: ([0-9]+)")
  message(FATAL_ERROR "ctest lists no distribution tests in ${build}")
endif()
expect_equal("the number of tests the override ran" "${ran}" "${CMAKE_MATCH_1}")

# The same override with a label no test carries, as a slip would leave it.
string(REPLACE "-L distribution" "-L no_such_label" slipped "${override}")
file(WRITE ${source}/debian/rules.slipped ${rules} "${slipped}")
execute_process(COMMAND make -f debian/rules.slipped override_dh_auto_test
  WORKING_DIRECTORY ${source} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(status EQUAL 0 OR NOT "${out}${err}" MATCHES "No tests were found")
  message(SEND_ERROR "the override, selecting no test, did not fail (status ${status}):\n"
    "${out}${err}")
endif()
