# The documents a package carries, and the packages themselves: a Debian package and a tarball of
# the same installed tree. `cmake --build build --target package` makes both.

set(GRADE_MAINTAINER "The grade authors <grade@example.org>")

# The changelog's newest entry takes the project's version; when the version moves on, that entry
# gets its own number written in and a new one goes on top.
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in changelog @ONLY)
grade_gzip(changelog)
add_custom_target(grade_changelog ALL DEPENDS changelog.gz)

# Debian's machine-readable copyright file, with the licence's terms taken from LICENSE itself so
# that the two cannot differ.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
string(FIND "${licence}" "Permission is hereby granted" terms_start)
string(SUBSTRING "${licence}" ${terms_start} -1 terms)
string(STRIP "${terms}" terms)
string(REPLACE "\n\n" "\n.\n" terms "${terms}")
string(REPLACE "\n" "\n " terms "${terms}")
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${PROJECT_NAME}

Files: *
Copyright: 2026 The grade authors
License: Expat
 ${terms}
")

install(FILES ${CMAKE_CURRENT_BINARY_DIR}/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
if(GRADE_STATIC_LINK_WORKS)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME grade)
endif()

set(CPACK_GENERATOR DEB TGZ)
set(CPACK_PACKAGE_VENDOR "The grade authors")
set(CPACK_PACKAGE_CONTACT "${GRADE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "report on the fixed grade 110")
# No double quotes in here: CPack does not carry them through to the package's control file.
set(CPACK_PACKAGE_DESCRIPTION "grade holds one fixed grade, 110, and writes its report, the line
'Bad Data', to standard output. It reads no arguments, environment or
input, and it exits 1 with a one-line diagnostic when standard output
cannot be written, flushed or closed, so that scripts can rely on its
status.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# A static grade depends on nothing; a dynamic one on what dpkg-shlibdeps finds it linked with.
if(NOT GRADE_STATIC_LINK_WORKS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

include(CPack)
