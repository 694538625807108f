# The debian/rules overrides the packagers' page gives, for a build with make and for one with
# Ninja, as packaging/debian-rules-*.mk hold them in the source release, run as a Debian package's
# build runs them, on the source release the distcheck built: each must run the distribution's
# tests, every one, and pass. The same override, made to select no test, must fail: the slip it
# guards against (a label or regex that quoting has changed) otherwise passes with "No tests were
# found"; under DEB_BUILD_OPTIONS=nocheck it must run nothing. dh_auto_test hands ctest its ARGS through make test, which a Ninja build has not: the
# Ninja form runs ctest itself, and serves a build with make just as well, so it is run on every
# build; the make form is run where the build is made with make. Every block of make the
# documents show must be one of these files, so that what they show is what is run here.
include(${CMAKE_CURRENT_LIST_DIR}/../check-helpers.cmake)

set(scratch ${GRADE_CHECK_DIR})
set(source ${GRADE_RELEASE_SOURCE})
set(build ${GRADE_RELEASE_BUILD})
fresh_directory(${scratch})
if(NOT EXISTS ${build}/CTestTestfile.cmake)
  message(FATAL_ERROR "the distcheck left no build of the release in ${build}")
endif()

set(forms ninja)
if(EXISTS ${build}/Makefile)
  list(APPEND forms make)
endif()
foreach(form IN ITEMS make ninja nocheck)
  file(READ ${source}/packaging/debian-rules-${form}.mk override_${form})
  if(NOT override_${form} MATCHES "^override_dh_auto_(test|configure):\n")
    message(FATAL_ERROR "packaging/debian-rules-${form}.mk is no debian/rules override")
  endif()
endforeach()

# The documents' fenced blocks of make, each indented as a list item's, with the indent taken off.
set(shown 0)
foreach(document IN ITEMS README.md PACKAGING.md)
  if(NOT EXISTS ${source}/${document})
    continue()
  endif()
  file(READ ${source}/${document} text)
  string(REGEX MATCHALL "\n *```make\n(([^`][^\n]*)?\n)*( *)```" blocks "${text}")
  foreach(block IN LISTS blocks)
    string(REGEX MATCH "^\n( *)" indent "${block}")
    set(indent "${CMAKE_MATCH_1}")
    string(REGEX REPLACE "^\n *```make\n" "" block "${block}")
    string(REGEX REPLACE "\n *```$" "\n" block "${block}")
    if(indent)
      string(REGEX REPLACE "(^|\n)${indent}" "\\1" block "${block}")
    endif()
    math(EXPR shown "${shown} + 1")
    if(NOT block STREQUAL override_make AND NOT block STREQUAL override_ninja
        AND NOT block STREQUAL override_nocheck)
      message(SEND_ERROR "${document} shows a block of make that is none of "
        "packaging/debian-rules-*.mk:\n${block}")
    endif()
  endforeach()
endforeach()
if(shown EQUAL 0)
  message(SEND_ERROR "no document shows a debian/rules override")
endif()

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
# dh finds a CMake project by its CMakeLists.txt, and its build in obj-TRIPLET: here the release
# and the distcheck's build of it, which this needs no second build for.
run(${TOOL_dpkg-architecture} -qDEB_HOST_GNU_TYPE)
string(STRIP "${run_output}" triplet)
file(CREATE_LINK ${source}/CMakeLists.txt ${scratch}/CMakeLists.txt SYMBOLIC)
file(CREATE_LINK ${build} ${scratch}/obj-${triplet} SYMBOLIC)
run(${CMAKE_CTEST_COMMAND} --test-dir ${build} --show-only -L distribution)
if(NOT run_output MATCHES "\nTotal Tests: ([0-9]+)")
  message(FATAL_ERROR "ctest lists no distribution tests in ${build}")
endif()
set(listed ${CMAKE_MATCH_1})

foreach(form IN LISTS forms)
  set(dh_line "\tdh $@\n")
  if(form STREQUAL "ninja")
    set(dh_line "\tdh $@ --buildsystem=cmake+ninja\n")
  endif()
  set(rules "#!/usr/bin/make -f\n%:\n${dh_line}\n")
  file(WRITE ${scratch}/debian/rules ${rules} "${override_${form}}")
  message(STATUS "the ${form} form of the override:\n${override_${form}}")
  # parallel= gives the override the jobs ctest counted this check for.
  execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_OPTIONS=parallel=${GRADE_JOBS}
    make -f debian/rules override_dh_auto_test
    WORKING_DIRECTORY ${scratch} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  message(STATUS "debian/rules override_dh_auto_test (status ${status}):\n${out}${err}")
  if(NOT status EQUAL 0)
    message(SEND_ERROR "the ${form} form of the override failed (${status})")
  elseif(NOT out MATCHES "100% tests passed, 0 tests failed out of ([0-9]+)")
    message(SEND_ERROR "the ${form} form of the override reported no passing run of the tests")
  else()
    expect_equal("the number of tests the ${form} form ran" "${CMAKE_MATCH_1}" "${listed}")
  endif()

  # The same override with a label no test carries, as a slip would leave it.
  string(REPLACE "-L distribution" "-L no_such_label" slipped "${override_${form}}")
  file(WRITE ${scratch}/debian/rules.slipped ${rules} "${slipped}")
  execute_process(COMMAND make -f debian/rules.slipped override_dh_auto_test
    WORKING_DIRECTORY ${scratch} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(status EQUAL 0 OR NOT "${out}${err}" MATCHES "No tests were found")
    message(SEND_ERROR "the ${form} form, selecting no test, did not fail (status ${status}):\n"
      "${out}${err}")
  endif()
  # Under nocheck, the same runs no test at all, and so cannot fail.
  execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_OPTIONS=nocheck
    make -f debian/rules.slipped override_dh_auto_test
    WORKING_DIRECTORY ${scratch} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0 OR "${out}${err}" MATCHES "No tests were found|tests passed")
    message(SEND_ERROR "the ${form} form ran tests under nocheck (status ${status}):\n"
      "${out}${err}")
  endif()
endforeach()

# The configure override, which builds no tests under nocheck (dh_auto_build would otherwise
# compile the suite that nocheck never runs), configured by dh_auto_configure from a copy of the
# release with the package's debian/ beside it: BUILD_TESTING is off under nocheck, and on without.
set(configured ${scratch}/configured)
file(COPY ${source}/ DESTINATION ${configured})
run(chmod -R u+w ${configured})
file(COPY ${scratch}/debian DESTINATION ${configured})
file(WRITE ${configured}/debian/rules "#!/usr/bin/make -f\n%:\n\tdh $@\n\n" "${override_nocheck}")
message(STATUS "the nocheck override:\n${override_nocheck}")
foreach(options IN ITEMS "nocheck|OFF" "parallel=1|ON")
  string(REPLACE "|" ";" options "${options}")
  list(GET options 0 build_options)
  list(GET options 1 expected)
  file(REMOVE_RECURSE ${configured}/obj-${triplet})
  execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_OPTIONS=${build_options}
    make -f debian/rules override_dh_auto_configure
    WORKING_DIRECTORY ${configured} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(SEND_ERROR "the nocheck override failed under ${build_options} (${status}):\n"
      "${out}${err}")
    continue()
  endif()
  file(STRINGS ${configured}/obj-${triplet}/CMakeCache.txt testing REGEX "^BUILD_TESTING:")
  expect_equal("BUILD_TESTING, configured under DEB_BUILD_OPTIONS=${build_options}" "${testing}"
    "BUILD_TESTING:BOOL=${expected}")
endforeach()
