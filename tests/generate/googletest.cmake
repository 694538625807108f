# GoogleTest for the suite, built against the C library and C++ runtime of this build's compilers.
#
# An installed GoogleTest is built for the system's compilers, and links only with objects of the
# same C library and C++ runtime: Debian's libgtest.a, say, is glibc's and libstdc++'s, and a suite
# compiled against musl and libc++ by zig's wrappers cannot use it. So an installed copy is taken
# only where a test program links with it here, and otherwise GoogleTest is built with this build's
# compilers from its sources: Debian's /usr/src/googletest (package googletest), or the directory
# GRADE_GOOGLETEST_SOURCE names. After this module GTest_FOUND says whether the suite can be built,
# grade_googletest_note how it was had, and grade_googletest is the target the suite links, its
# main() included.

grade_option(GRADE_GOOGLETEST_SOURCE PATH
  "GoogleTest's sources, built for the suite where no installed GoogleTest links with this build's compilers; empty for Debian's /usr/src/googletest"
  "")

find_package(Threads)
find_package(GTest QUIET)
set(grade_googletest_note "")
if(GTest_FOUND AND Threads_FOUND)
  set(grade_probe_dir ${CMAKE_CURRENT_BINARY_DIR}/googletest-probe)
  # The least of GoogleTest's own headers whose use pulls the library into the link, main() and
  # all, and with it every symbol the library needs of the C++ runtime and the C library: half the
  # compile of a test through gtest/gtest.h, on every configure of a build with tests.
  file(WRITE ${grade_probe_dir}/probe.cpp "#include <gtest/gtest-message.h>
static const bool linked = !(testing::Message() << 1).GetString().empty();
")
  # As link.cmake's probes, this one runs afresh on every configure and is kept out of the cache.
  unset(grade_googletest_links CACHE)
  try_compile(grade_googletest_links ${grade_probe_dir}/build SOURCES ${grade_probe_dir}/probe.cpp
    LINK_LIBRARIES GTest::gtest_main Threads::Threads CXX_STANDARD 17
    OUTPUT_VARIABLE grade_googletest_probe_output)
  set(grade_googletest_links_here ${grade_googletest_links})
  unset(grade_googletest_links CACHE)
  if(grade_googletest_links_here)
    add_library(grade_googletest INTERFACE)
    target_link_libraries(grade_googletest INTERFACE GTest::gtest_main Threads::Threads)
    set(grade_googletest_note "the installed GoogleTest")
  else()
    file(APPEND ${CMAKE_BINARY_DIR}${CMAKE_FILES_DIRECTORY}/CMakeError.log
      "The installed GoogleTest does not link with ${CMAKE_CXX_COMPILER}:\n"
      "${grade_googletest_probe_output}\n")
    set(GTest_FOUND FALSE)
  endif()
endif()

set(grade_googletest_source "${GRADE_GOOGLETEST_SOURCE}")
if(NOT grade_googletest_source)
  set(grade_googletest_source /usr/src/googletest)
endif()
# A build told to do without GoogleTest (CMAKE_DISABLE_FIND_PACKAGE_GTest) does without its sources
# too.
if(NOT GTest_FOUND AND Threads_FOUND AND NOT CMAKE_DISABLE_FIND_PACKAGE_GTest)
  # GoogleTest is all in two of its sources, each of which includes the rest; built so, rather
  # than by its own CMakeLists.txt, it brings no install rules, options or targets that would
  # clash with the installed copy's imported ones above.
  set(grade_googletest_dir ${grade_googletest_source}/googletest)
  if(EXISTS ${grade_googletest_dir}/src/gtest-all.cc AND
     EXISTS ${grade_googletest_dir}/src/gtest_main.cc)
    add_library(grade_googletest STATIC EXCLUDE_FROM_ALL ${grade_googletest_dir}/src/gtest-all.cc
      ${grade_googletest_dir}/src/gtest_main.cc)
    target_include_directories(grade_googletest SYSTEM PUBLIC ${grade_googletest_dir}/include)
    target_include_directories(grade_googletest PRIVATE ${grade_googletest_dir})
    target_compile_features(grade_googletest PUBLIC cxx_std_17)
    target_link_libraries(grade_googletest PUBLIC Threads::Threads)
    set(GTest_FOUND TRUE)
    set(grade_googletest_note "GoogleTest built from ${grade_googletest_source}")
  endif()
endif()
