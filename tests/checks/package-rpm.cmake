# The RPMs: rpmbuild -ta builds the binary and source RPMs from this build's source release, its
# %check passing, into a _topdir of this check's own, and rpmlint, given the project's rpmlintrc,
# finds no error and no warning in either. The dynamic build by default, the static one given
# GRADE_RPM_VARIANT=static (rpmbuild --with static). Debian's rpm database is empty, so nothing
# the spec requires to build is installed in its eyes: hence --nodeps.
include(${CMAKE_CURRENT_LIST_DIR}/release-helpers.cmake)

set(top ${GRADE_CHECK_DIR})
fresh_directory(${top})
set(with "")
if(GRADE_RPM_VARIANT STREQUAL "static")
  set(with --with static)
endif()
run_shown(${GRADE_RPMBUILD} --nodeps --define "_topdir ${top}" ${with} -ta ${GRADE_DIST_TARBALL})

file(GLOB rpms ${top}/RPMS/*/*.rpm)
file(GLOB srpms ${top}/SRPMS/*.src.rpm)
list(LENGTH rpms binaries)
list(LENGTH srpms sources)
expect_equal("the number of binary RPMs" "${binaries}" 1)
expect_equal("the number of source RPMs" "${sources}" 1)
if(NOT binaries EQUAL 1 OR NOT sources EQUAL 1)
  message(FATAL_ERROR "rpmbuild made ${rpms} ${srpms}")
endif()

run(rpm -qp --queryformat "%{NAME} %{VERSION}" ${rpms})
expect_equal("the RPM's name and version" "${run_output}" "grade ${PROJECT_VERSION}")
run(rpm -qlp ${rpms})
string(REGEX MATCHALL "[^\n]+" files "${run_output}")
list(FILTER files EXCLUDE REGEX "^/usr/share/man/man1/grade\\.1(\\.gz)?$")
expect_equal("the RPM's files besides the page" "${files}"
  "/usr/bin/grade;/usr/share/licenses/grade/LICENSE")
run(rpm -qp --requires ${rpms})
if(GRADE_RPM_VARIANT STREQUAL "static")
  if(run_output MATCHES "libc\\.so")
    message(SEND_ERROR "the static RPM requires a shared C library:\n${run_output}")
  endif()
elseif(NOT run_output MATCHES "libc\\.so\\.6")
  message(SEND_ERROR "the dynamic RPM does not require libc.so.6:\n${run_output}")
endif()

run_shown(${GRADE_RPMLINT} -r ${PROJECT_SOURCE_DIR}/grade.rpmlintrc ${rpms} ${srpms})
