# The source release: `cmake --build build --target dist` writes build/grade-VERSION.tar.gz, the
# project's source files under one directory grade-VERSION/, with the RPM spec made from
# packaging/grade.spec.in at its top, so that `rpmbuild -ta` builds from the release as it stands.
# The same source gives the same bytes, whatever the path, time, time zone, locale or umask;
# packaging/make-dist.cmake says how.

include(${CMAKE_CURRENT_LIST_DIR}/helpers.cmake)

# The spec's changelog is the newest entry of the Debian one, in RPM's form: "  * " items become
# "- " items, and their continuation lines keep a two-space indent.
grade_changelog_date(GRADE_RPM_CHANGELOG_DATE "%a %b %d %Y")
file(STRINGS ${CMAKE_CURRENT_BINARY_DIR}/changelog grade_changelog_lines)
set(GRADE_RPM_CHANGELOG_ITEMS "")
foreach(grade_line IN LISTS grade_changelog_lines)
  if(grade_line MATCHES "^ -- ")
    break()
  elseif(grade_line MATCHES "^  \\* (.*)$")
    string(APPEND GRADE_RPM_CHANGELOG_ITEMS "- ${CMAKE_MATCH_1}\n")
  elseif(grade_line MATCHES "^    (.*)$")
    string(APPEND GRADE_RPM_CHANGELOG_ITEMS "  ${CMAKE_MATCH_1}\n")
  endif()
endforeach()
string(STRIP "${GRADE_RPM_CHANGELOG_ITEMS}" GRADE_RPM_CHANGELOG_ITEMS)
configure_file(${PROJECT_SOURCE_DIR}/packaging/grade.spec.in ${PROJECT_BINARY_DIR}/grade.spec @ONLY)

set(GRADE_DIST_NAME ${PROJECT_NAME}-${PROJECT_VERSION})
set(GRADE_DIST_TARBALL ${PROJECT_BINARY_DIR}/${GRADE_DIST_NAME}.tar.gz)
add_custom_target(dist
  COMMAND ${CMAKE_COMMAND} -D GRADE_SOURCE_DIR=${PROJECT_SOURCE_DIR}
    -D GRADE_SPEC=${PROJECT_BINARY_DIR}/grade.spec -D GRADE_DIST_NAME=${GRADE_DIST_NAME}
    -D GRADE_OUTPUT=${GRADE_DIST_TARBALL} -P ${PROJECT_SOURCE_DIR}/packaging/make-dist.cmake
  COMMENT "Writing the source release ${GRADE_DIST_TARBALL}"
  VERBATIM)
