# Checks of what the project hands out: the packages (label package), the source release and its
# distcheck (label release), and the RPMs built from that release (label rpm). Each runs a
# script from tests/checks as a child process, given the settings of this build in
# checks/settings.cmake.
#
# The package and dist targets are built once each, in this build tree, by a fixture's setup test
# that holds the tree's lock; the checks themselves only read what those wrote, and do their work
# in directories of their own under checks/, so that `ctest -j` may run them side by side.

set(grade_checks ${PROJECT_SOURCE_DIR}/tests/checks)
set(grade_check_dir ${PROJECT_BINARY_DIR}/checks)

find_program(GRADE_DPKG_DEB dpkg-deb)
find_program(GRADE_LINTIAN lintian)
find_program(GRADE_RPMBUILD rpmbuild)
find_program(GRADE_RPMLINT rpmlint)
find_program(GRADE_FAKETIME faketime)

# The build's own settings, for the checks to build the release with the same compiler and flags:
# only then may the packages it makes be compared with this build's, byte for byte.
set(grade_settings "")
foreach(grade_setting IN ITEMS CMAKE_GENERATOR CMAKE_C_COMPILER CMAKE_CXX_COMPILER
    CMAKE_BUILD_TYPE CMAKE_C_FLAGS CMAKE_CXX_FLAGS CMAKE_EXE_LINKER_FLAGS GRADE_STATIC GRADE_LIBC
    GRADE_WERROR GRADE_LINKAGE PROJECT_VERSION PROJECT_SOURCE_DIR PROJECT_BINARY_DIR
    GRADE_DIST_NAME GRADE_DIST_TARBALL CPACK_GRADE_BUILT_LIST GRADE_PACKAGE_FILE_NAME
    GRADE_DPKG_DEB GRADE_LINTIAN GRADE_RPMBUILD GRADE_RPMLINT GRADE_FAKETIME)
  string(APPEND grade_settings "set(${grade_setting} [==[${${grade_setting}}]==])\n")
endforeach()
file(CONFIGURE OUTPUT ${grade_check_dir}/settings.cmake CONTENT "${grade_settings}" @ONLY)

# grade_check(NAME SCRIPT LABEL [ARGS...]): a test that runs tests/checks/SCRIPT with -D ARGS.
function(grade_check name script label)
  set(arguments "")
  foreach(argument IN LISTS ARGN)
    list(APPEND arguments -D ${argument})
  endforeach()
  add_test(NAME ${name}
    COMMAND ${CMAKE_COMMAND} -D GRADE_SETTINGS=${grade_check_dir}/settings.cmake
      -D GRADE_CHECK_DIR=${grade_check_dir}/${name}
      -D GRADE_LINKAGE_TOOL=$<TARGET_FILE:grade_linkage>
      ${arguments} -P ${grade_checks}/${script})
  set_tests_properties(${name} PROPERTIES LABELS ${label} TIMEOUT 600)
endfunction()

# --- the packages ----------------------------------------------------------------------------

add_test(NAME package_build
  COMMAND ${CMAKE_COMMAND} --build ${PROJECT_BINARY_DIR} --config $<CONFIG> --target package)
set_tests_properties(package_build PROPERTIES LABELS package FIXTURES_SETUP grade_packages
  RESOURCE_LOCK grade_build_tree TIMEOUT 900)

grade_check(package_tarball package-tarball.cmake package)
set_tests_properties(package_tarball PROPERTIES FIXTURES_REQUIRED grade_packages)

if(GRADE_DPKG_DEB)
  grade_check(package_deb package-deb.cmake package)
  set_tests_properties(package_deb PROPERTIES FIXTURES_REQUIRED grade_packages)
  if(GRADE_LINTIAN)
    grade_check(package_lintian package-lintian.cmake package)
    set_tests_properties(package_lintian PROPERTIES FIXTURES_REQUIRED grade_packages)
  else()
    message(STATUS "grade: the Debian package is not checked by lintian: apt-get install lintian")
  endif()
else()
  message(STATUS "grade: no Debian package is made or checked: apt-get install dpkg")
endif()

# --- the source release ----------------------------------------------------------------------

add_test(NAME release_dist
  COMMAND ${CMAKE_COMMAND} --build ${PROJECT_BINARY_DIR} --config $<CONFIG> --target dist)
set_tests_properties(release_dist PROPERTIES LABELS release FIXTURES_SETUP grade_dist
  RESOURCE_LOCK grade_build_tree TIMEOUT 300)

grade_check(release_distcheck release-distcheck.cmake release)
set_tests_properties(release_distcheck PROPERTIES FIXTURES_REQUIRED "grade_dist;grade_packages"
  TIMEOUT 1800)

# The release made again from the unpacked release, unpacked and made each time under other
# settings: the bytes must not change. TZ is far from UTC either way, and the locales sort and
# format differently from C.
set(grade_variations
  "umask_077|077|Pacific/Kiritimati|C.UTF-8|"
  "umask_027|027|America/St_Johns|de_DE.UTF-8|")
if(GRADE_FAKETIME)
  list(APPEND grade_variations "clock_2038|022|Asia/Kathmandu|C|2038-02-01 04:05:06")
else()
  message(STATUS "grade: the source release is not checked under another clock: "
    "apt-get install faketime")
endif()
foreach(grade_variation IN LISTS grade_variations)
  string(REPLACE "|" ";" grade_fields "${grade_variation}")
  list(GET grade_fields 0 grade_name)
  list(GET grade_fields 1 grade_umask)
  list(GET grade_fields 2 grade_tz)
  list(GET grade_fields 3 grade_locale)
  list(LENGTH grade_fields grade_count)
  set(grade_clock "")
  if(grade_count GREATER 4)
    list(GET grade_fields 4 grade_clock)
  endif()
  grade_check(release_same_bytes_${grade_name} release-variation.cmake release
    GRADE_UMASK=${grade_umask} GRADE_TZ=${grade_tz} GRADE_LOCALE=${grade_locale}
    "GRADE_CLOCK=${grade_clock}")
  set_tests_properties(release_same_bytes_${grade_name} PROPERTIES FIXTURES_REQUIRED grade_dist)
endforeach()

# --- the RPMs --------------------------------------------------------------------------------

if(GRADE_RPMBUILD AND GRADE_RPMLINT)
  foreach(grade_variant IN ITEMS dynamic static)
    grade_check(rpm_${grade_variant} package-rpm.cmake rpm GRADE_RPM_VARIANT=${grade_variant})
    set_tests_properties(rpm_${grade_variant} PROPERTIES FIXTURES_REQUIRED grade_dist
      TIMEOUT 1800)
  endforeach()
else()
  message(STATUS "grade: the RPMs are not built or checked: apt-get install rpm rpmlint")
endif()
