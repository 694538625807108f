# The tarball of the plain install: exactly the program and its plain page under one directory,
# every member owned by root, with its mode by rule and the one archive time.
include(${CMAKE_CURRENT_LIST_DIR}/../check-helpers.cmake)

built_package(tarball "\\.tar\\.gz$")
get_filename_component(name ${tarball} NAME)
expect_equal("the tarball's name" "${name}" "${GRADE_PACKAGE_FILE_NAME}.tar.gz")

grade_archive_epoch(epoch)
run(date -u -d @${epoch} "+%Y-%m-%d %H:%M")
string(STRIP "${run_output}" when)

set(top ${GRADE_PACKAGE_FILE_NAME})
set(d "drwxr-xr-x")
set(expected
  "${d} ${top}/" "${d} ${top}/bin/" "-rwxr-xr-x ${top}/bin/grade" "${d} ${top}/share/"
  "${d} ${top}/share/man/" "${d} ${top}/share/man/man1/" "-rw-r--r-- ${top}/share/man/man1/grade.1")
run(tar --list --verbose --utc --numeric-owner --gzip --file=${tarball})
string(REGEX MATCHALL "[^\n]+" lines "${run_output}")
set(members "")
foreach(line IN LISTS lines)
  # MODE OWNER/GROUP SIZE DATE TIME NAME
  if(NOT line MATCHES "^([-d][-rwx]+) ([^ ]+) +[0-9]+ ([0-9-]+ [0-9:]+) (.+)$")
    message(SEND_ERROR "a tarball member tar cannot describe plainly: ${line}")
    continue()
  endif()
  list(APPEND members "${CMAKE_MATCH_1} ${CMAKE_MATCH_4}")
  expect_equal("the owner of ${CMAKE_MATCH_4}" "${CMAKE_MATCH_2}" "0/0")
  expect_equal("the time of ${CMAKE_MATCH_4}" "${CMAKE_MATCH_3}" "${when}")
endforeach()
list(JOIN members "\n  " members)
list(JOIN expected "\n  " expected)
# In the archive's own order, which is by name.
expect_equal("the tarball's members (mode and name)" "${members}" "${expected}")

# The page is the plain one the install puts down, with this build's version in its header.
fresh_directory(${GRADE_CHECK_DIR})
run(tar --extract --gzip --file=${tarball} --directory=${GRADE_CHECK_DIR})
file(READ ${GRADE_CHECK_DIR}/${top}/share/man/man1/grade.1 page)
expect_page("the tarball's page" "${page}")
linkage(linked ${GRADE_CHECK_DIR}/${top}/bin/grade)
expect_stripped("the tarball's grade" ${GRADE_CHECK_DIR}/${top}/bin/grade)
expect_equal("the linkage of the tarball's grade" "${linked}" "${GRADE_LINKAGE}")
