# The Debian package and the tarball: `cmake --build build --target package` makes both, the same
# bytes from the same source wherever and whenever it runs. CPack stages the install, and
# make-packages.cmake archives it with the standard tools, which can sort members and fix their
# times, owners and modes.

set(GRADE_MAINTAINER "The grade authors <grade@example.org>")

# The changelog's newest entry takes the project's version; when the version moves on, that entry
# gets its own number written in and a new one goes on top.
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in changelog @ONLY)

# Without SOURCE_DATE_EPOCH, the packages' times are those of the newest changelog entry: part of
# the source, so that an unpacked tarball with no history still builds the same bytes.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/changelog.in grade_trailers REGEX "^ -- ")
list(GET grade_trailers 0 grade_newest)
set(grade_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
set(grade_date_pattern ", ([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+) ")
string(APPEND grade_date_pattern "([0-9]+):([0-9]+):([0-9]+) ([+-])([0-9][0-9])([0-9][0-9])$")
if(NOT grade_newest MATCHES "${grade_date_pattern}")
  message(FATAL_ERROR "the newest entry of cmake/changelog.in has no RFC 5322 date: "
    "${grade_newest}")
endif()
set(d ${CMAKE_MATCH_1})
list(FIND grade_months ${CMAKE_MATCH_2} m)
math(EXPR m "${m} + 1")
set(y ${CMAKE_MATCH_3})
math(EXPR grade_clock "${CMAKE_MATCH_4} * 3600 + ${CMAKE_MATCH_5} * 60 + ${CMAKE_MATCH_6}")
math(EXPR grade_offset "${CMAKE_MATCH_7}(${CMAKE_MATCH_8} * 3600 + ${CMAKE_MATCH_9} * 60)")
# Days since 1970-01-01 in the proleptic Gregorian calendar, counted from March so that the leap
# day falls at the end of a year.
if(m LESS_EQUAL 2)
  math(EXPR y "${y} - 1")
  math(EXPR m "${m} + 9")
else()
  math(EXPR m "${m} - 3")
endif()
math(EXPR grade_days
  "${y} * 365 + ${y} / 4 - ${y} / 100 + ${y} / 400 + (153 * ${m} + 2) / 5 + ${d} - 1 - 719468")
math(EXPR GRADE_CHANGELOG_EPOCH "${grade_days} * 86400 + ${grade_clock} - ${grade_offset}")
unset(d)
unset(m)
unset(y)

# Debian's machine-readable copyright file, with the licence's terms taken from LICENSE itself so
# that the two cannot differ.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
string(FIND "${licence}" "Permission is hereby granted" terms_start)
string(SUBSTRING "${licence}" ${terms_start} -1 terms)
string(STRIP "${terms}" terms)
string(REPLACE "\n\n" "\n.\n" terms "${terms}")
string(REPLACE "\n" "\n " terms "${terms}")
file(CONFIGURE OUTPUT copyright CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${PROJECT_NAME}

Files: *
Copyright: 2026 The grade authors
License: Expat
 ${terms}
")

set(CPACK_GENERATOR External)
set(CPACK_EXTERNAL_ENABLE_STAGING ON)
set(CPACK_EXTERNAL_PACKAGE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/make-packages.cmake)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_VENDOR "The grade authors")
set(CPACK_PACKAGE_CONTACT "${GRADE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "report on the fixed grade 110")
set(CPACK_PACKAGE_DESCRIPTION "grade holds one fixed grade, 110, and writes its report, the line
'Bad Data', to standard output. It reads no arguments, environment or
input, and it exits 1 with a one-line diagnostic when standard output
cannot be written, flushed or closed, so that scripts can rely on its
status.")
# No double quotes in here: CPack writes it into its configuration file as it stands.
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
# What make-packages.cmake needs besides the staged install; CPack hands on CPACK_ variables only.
set(CPACK_GRADE_CHANGELOG_EPOCH ${GRADE_CHANGELOG_EPOCH})
set(CPACK_GRADE_STATIC ${grade_linked_static})
set(CPACK_GRADE_BINDIR ${CMAKE_INSTALL_BINDIR})
set(CPACK_GRADE_MANDIR ${CMAKE_INSTALL_MANDIR})
set(CPACK_GRADE_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${PROJECT_NAME})
set(CPACK_GRADE_DATADIR ${CMAKE_INSTALL_DATADIR})
set(CPACK_GRADE_CHANGELOG ${CMAKE_CURRENT_BINARY_DIR}/changelog)
set(CPACK_GRADE_COPYRIGHT ${CMAKE_CURRENT_BINARY_DIR}/copyright)
set(CPACK_GRADE_OVERRIDE ${CMAKE_CURRENT_LIST_DIR}/lintian-overrides)
set(CPACK_GRADE_SECTION utils)
set(CPACK_GRADE_PRIORITY optional)
include(CPack)
