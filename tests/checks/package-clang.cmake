# The packages of a build with clang, where llvm's tools are installed too and CMake names
# llvm-strip as the build's strip: `package` must still make them, their grade stripped of its
# symbols and .comment, and writing the line. grade is linked statically with glibc here (musl
# needs GCC), the program llvm-strip cannot read.
include(${CMAKE_CURRENT_LIST_DIR}/../check-helpers.cmake)

set(scratch ${GRADE_CHECK_DIR})
set(build ${scratch}/build)
fresh_directory(${scratch})
# Only this build's generator carries over: its compilers and flags are GCC's.
set(make_program ${GRADE_BUILD_OPTIONS})
list(FILTER make_program INCLUDE REGEX "^-DCMAKE_MAKE_PROGRAM=")
run_shown(${CMAKE_COMMAND} -S ${PROJECT_SOURCE_DIR} -B ${build} -G ${GRADE_GENERATOR} ${make_program}
  -DCMAKE_C_COMPILER=${TOOL_clang} -DCMAKE_CXX_COMPILER=${TOOL_clang++} -DBUILD_TESTING=OFF)
file(STRINGS ${build}/CMakeCache.txt strip REGEX "^CMAKE_STRIP:")
message(STATUS "the build's ${strip}")
run_shown(${CMAKE_COMMAND} --build ${build} --target package)

set(packages ${build}/packages.txt)
file(STRINGS ${packages} names REGEX "\\.tar\\.gz$")
if(NOT names)
  message(FATAL_ERROR "the clang build's package run made no tarball")
endif()
file(MAKE_DIRECTORY ${scratch}/unpacked)
run(tar --extract --gzip --file=${build}/${names} --directory=${scratch}/unpacked)
file(GLOB_RECURSE programs ${scratch}/unpacked/*/bin/grade)
if(NOT programs)
  message(FATAL_ERROR "the clang build's tarball holds no bin/grade")
endif()
linkage(linked ${programs})
message(STATUS "the clang build's packaged grade is ${linked}")
expect_stripped("the clang build's packaged grade" ${programs})
expect_report("the clang build's packaged grade" ${programs})
