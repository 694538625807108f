# The RPMs: rpmbuild -ta builds the binary and source RPMs from this build's source release, its
# %check passing, into a _topdir of this check's own, and rpmlint, given the project's rpmlintrc,
# finds no error and no warning in either. The dynamic build by default, the static one given
# GRADE_RPM_VARIANT=static (rpmbuild --with static). The static one is built --without check: the
# tests of a static build from the release are the distcheck's, and here only its own program,
# unpacked, is checked to be static and to work. Debian's rpm database is empty, so nothing the
# spec requires to build is installed in its eyes: hence --nodeps.
include(${CMAKE_CURRENT_LIST_DIR}/../check-helpers.cmake)

set(top ${GRADE_CHECK_DIR})
fresh_directory(${top})
set(with "")
if(GRADE_RPM_VARIANT STREQUAL "static")
  set(with --with static --without check)
endif()
rpmbuild_sealed(${top} ${GRADE_DIST_TARBALL} --nodeps ${with})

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
# Where rpm puts the licence and the README, whether brp-compress compresses the page and whether
# build-id links are made depend on the host's macros; the files themselves do not.
run(rpm -qlp ${rpms})
string(REGEX MATCHALL "[^\n]+" files "${run_output}")
list(FILTER files EXCLUDE REGEX "^/usr/lib/\\.build-id(/|$)")
set(expected "^/usr/bin/grade$" "^/usr/share/licenses/grade(-${PROJECT_VERSION})?$"
  "^/usr/share/licenses/grade(-${PROJECT_VERSION})?/LICENSE$"
  "^/usr/share/doc/grade(-${PROJECT_VERSION})?$"
  "^/usr/share/doc/grade(-${PROJECT_VERSION})?/README\\.md$"
  "^/usr/share/man/man1/grade\\.1(\\.gz)?$")
list(LENGTH files count)
list(LENGTH expected expected_count)
expect_equal("the number of files in the RPM: ${files}" ${count} ${expected_count})
foreach(pattern IN LISTS expected)
  set(matching ${files})
  list(FILTER matching INCLUDE REGEX "${pattern}")
  if(NOT matching)
    message(SEND_ERROR "the RPM holds no file matching ${pattern}: ${files}")
  endif()
endforeach()
# The program as the package holds it: linked as the variant asks, and writing the line.
run(${TOOL_rpm2archive} ${rpms})
file(MAKE_DIRECTORY ${top}/payload)
run(tar --extract --gzip --file=${rpms}.tgz --directory=${top}/payload)
set(packaged ${top}/payload/usr/bin/grade)
linkage(linked ${packaged})
if(GRADE_RPM_VARIANT STREQUAL "static")
  if(NOT linked MATCHES "^static-")
    message(SEND_ERROR "the static RPM's grade is ${linked}")
  endif()
else()
  expect_equal("the linkage of the dynamic RPM's grade" "${linked}" "dynamic")
endif()
expect_report("the RPM's grade" ${packaged})

run(rpm -qp --requires ${rpms})
if(GRADE_RPM_VARIANT STREQUAL "static")
  if(run_output MATCHES "libc\\.so")
    message(SEND_ERROR "the static RPM requires a shared C library:\n${run_output}")
  endif()
elseif(NOT run_output MATCHES "libc\\.so\\.6")
  message(SEND_ERROR "the dynamic RPM does not require libc.so.6:\n${run_output}")
endif()

# rpmlint's findings, each an "E:" or "W:" line, must be exactly those expected: none for the
# dynamic build, and for the static one only those on the static link that --with static asks
# for, which a distribution's build would never make (packaging/grade.rpmlintrc filters only what
# the host causes, so these are not filtered there).
set(expected_findings "")
if(GRADE_RPM_VARIANT STREQUAL "static")
  set(expected_findings "grade.x86_64: E: statically-linked-binary /usr/bin/grade"
    "grade.x86_64: W: position-independent-executable-suggested /usr/bin/grade")
endif()
execute_process(COMMAND ${TOOL_rpmlint} -r ${PROJECT_SOURCE_DIR}/packaging/grade.rpmlintrc ${rpms}
  ${srpms}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
message(STATUS "rpmlint -r packaging/grade.rpmlintrc (status ${status}):\n${out}${err}")
string(REGEX MATCHALL "[^\n]+" lines "${out}")
set(findings ${lines})
list(FILTER findings INCLUDE REGEX "^[^ ]+: [EW]: ")
list(SORT findings)
list(SORT expected_findings)
list(JOIN findings "\n  " findings)
list(JOIN expected_findings "\n  " expected_findings)
expect_equal("rpmlint's errors and warnings" "${findings}" "${expected_findings}")
if(NOT out MATCHES " checked; [0-9]+ errors, [0-9]+ warnings")
  message(SEND_ERROR "rpmlint wrote no summary")
endif()
