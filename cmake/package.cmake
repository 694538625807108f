# The Debian package and the tarball: `cmake --build build --target package` makes both, the same
# bytes from the same source wherever and whenever it runs. CPack stages the install, and
# make-packages.cmake archives it with the standard tools, which can sort members and fix their
# times, owners and modes. Whatever the packages need from here is handed on in CPACK_ variables,
# the only ones CPack passes to that script; everything that depends on the packaging host (its
# architecture, the time, what dpkg-shlibdeps finds) is worked out there, at package time.

set(GRADE_MAINTAINER "The grade authors <grade@example.org>")

# The changelog's newest entry takes the project's version; when the version moves on, that entry
# gets its own number written in and a new one goes on top.
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in changelog @ONLY)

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
set(CPACK_EXTERNAL_PACKAGE_SCRIPT ${PROJECT_SOURCE_DIR}/packaging/make-packages.cmake)
# CPack writes every CPACK_ variable into its configuration file as it stands, unless asked to
# quote it; the description has quotes of its own.
set(CPACK_VERBATIM_VARIABLES ON)
# The source release is the dist target's (dist.cmake). CPack's own source package would
# pack whatever lies in the source directory, the build directory within it too, so its
# configuration goes to a name that no package_source target is made for.
set(CPACK_SOURCE_OUTPUT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/CPackSourceConfig-unused.cmake)
# Named here, as CPack would name it, because include(CPack) leaves this variable holding the
# source package's name.
set(GRADE_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME})
set(CPACK_PACKAGE_FILE_NAME ${GRADE_PACKAGE_FILE_NAME})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_VENDOR "The grade authors")
set(CPACK_PACKAGE_CONTACT "${GRADE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${GRADE_SUMMARY}")
# Folded here, once, for every package format: at most 72 columns, as Debian's control file and
# an RPM's description want it.
set(CPACK_PACKAGE_DESCRIPTION "grade holds one fixed grade, 110, and writes its report, the line
'${GRADE_LINE}', to standard output. It reads no arguments, environment or
input, and it exits 1 with a one-line diagnostic when standard output
cannot be written, flushed or closed, so that scripts can rely on its
status.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
# What make-packages.cmake needs besides the staged install.
set(CPACK_GRADE_ARCHIVE_SCRIPT ${PROJECT_SOURCE_DIR}/packaging/archive.cmake)
set(CPACK_GRADE_CONTROL_TEMPLATE ${PROJECT_SOURCE_DIR}/packaging/control.in)
set(CPACK_GRADE_LINKAGE ${GRADE_LINKAGE})
# The packages' program is stripped by make-packages.cmake, not by the install CPack stages, which
# would run CMAKE_STRIP: for clang where llvm's tools are installed, CMake names llvm-strip, which
# refuses a static glibc grade ("Link field value ... in section .rela.plt is not a symbol table").
# binutils' strip reads every program grade is linked as.
set(grade_strip ${CMAKE_STRIP})
if(CMAKE_STRIP)
  execute_process(COMMAND ${CMAKE_STRIP} --version OUTPUT_VARIABLE grade_strip_version
    ERROR_QUIET)
  if(grade_strip_version MATCHES "LLVM|llvm")
    unset(GRADE_BINUTILS_STRIP CACHE)
    find_program(GRADE_BINUTILS_STRIP NAMES ${CMAKE_LIBRARY_ARCHITECTURE}-strip strip
      NAMES_PER_DIR)
    if(GRADE_BINUTILS_STRIP)
      set(grade_strip ${GRADE_BINUTILS_STRIP})
    endif()
    unset(GRADE_BINUTILS_STRIP CACHE)
  endif()
endif()
set(CPACK_GRADE_STRIP ${grade_strip})
set(CPACK_GRADE_BINDIR ${CMAKE_INSTALL_BINDIR})
set(CPACK_GRADE_MANDIR ${CMAKE_INSTALL_MANDIR})
set(CPACK_GRADE_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${PROJECT_NAME})
set(CPACK_GRADE_DATADIR ${CMAKE_INSTALL_DATADIR})
set(CPACK_GRADE_CHANGELOG ${CMAKE_CURRENT_BINARY_DIR}/changelog)
set(CPACK_GRADE_COPYRIGHT ${CMAKE_CURRENT_BINARY_DIR}/copyright)
set(CPACK_GRADE_OVERRIDE ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides)
# The names of the packages the last package run wrote, one a line, relative to the build
# directory: the Debian package's name carries the packaging host's architecture, and there is no
# Debian package where dpkg-deb is missing.
set(CPACK_GRADE_BUILT_LIST ${CMAKE_CURRENT_BINARY_DIR}/packages.txt)
include(CPack)
