# grade_build_paths: the source and build directories mapped out of all that the compiler writes,
# debug information and __FILE__, so that a build with -g (Debug, RelWithDebInfo, a distribution's
# flags) gives the same bytes wherever it is made. The build directory is named last because, for
# GCC, the last map that fits a path wins, and it may lie inside the source directory.
#
# Mapped to ".", the paths name no directory at all, and a distribution's debuginfo tools, which
# rewrite and collect only what lies under the build directory they are given, collect no source.
# Such a build turns the map off: those tools then rewrite the absolute paths to the debug source
# directory themselves, which leaves the build path out of the package just the same.

grade_option(GRADE_MAP_BUILD_PATHS BOOL
  "Map the source and build directories out of the binary; OFF for find-debuginfo to rewrite" ON)

# Whether the compiler takes the map is probed by hardening.cmake, in the one compile that probes
# its own flags (grade_takes_file_prefix_map).
add_library(grade_build_paths INTERFACE)
if(GRADE_MAP_BUILD_PATHS AND grade_takes_file_prefix_map)
  target_compile_options(grade_build_paths INTERFACE -ffile-prefix-map=${PROJECT_SOURCE_DIR}=.
    -ffile-prefix-map=${PROJECT_BINARY_DIR}=.)
endif()
