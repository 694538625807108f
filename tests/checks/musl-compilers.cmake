# The link decision reads the C library of the compilers it is given, the C++ compiler's above all,
# which compiles main.cpp. Each row configures this source with its own compilers and options, in
# a build directory of its own: configure either fails saying what to pass, or names the linkage in
# its one line and makes a grade that is linked so and writes the line. A system whose C library
# is musl is stood in for by musl's GCC wrapper as CC and a g++ that takes the wrapper's specs file
# as CXX: both compilers then build against musl, as a musl system's own do, and a dynamic grade
# asks for musl's loader.
include(${CMAKE_CURRENT_LIST_DIR}/../check-helpers.cmake)

set(scratch ${GRADE_CHECK_DIR})
fresh_directory(${scratch})

file(STRINGS ${TOOL_musl-gcc} specs_lines REGEX "-specs")
if(NOT specs_lines MATCHES "-specs[ =]\"?([^\" ;]+)")
  message(FATAL_ERROR "${TOOL_musl-gcc} names no specs file")
endif()
set(musl_gxx ${scratch}/musl-g++)
file(WRITE ${musl_gxx} "#!/bin/sh\nexec '${TOOL_g++}' \"$@\" -specs '${CMAKE_MATCH_1}'\n")
file(CHMOD ${musl_gxx} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

# Only this build's generator carries over: its compilers and flags (a sanitizer's, say) are for
# its own C library, and its options are each row's to choose.
set(make_program ${GRADE_BUILD_OPTIONS})
list(FILTER make_program INCLUDE REGEX "^-DCMAKE_MAKE_PROGRAM=")
set(glibc_cxx -DCMAKE_CXX_COMPILER=${TOOL_g++})
set(musl_cc -DCMAKE_C_COMPILER=${TOOL_musl-gcc})
set(musl_cxx -DCMAKE_CXX_COMPILER=${musl_gxx})
# name | compilers and options, comma-separated | what configure says, a regular expression |
# the linkage, or "refused" where configure must fail
set(rows
  "musl_gcc_as_cc|${musl_cc},${glibc_cxx}|grade: linked statically with musl\n|static-musl"
  "musl_gcc_as_cc_dynamic|${musl_cc},${glibc_cxx},-DGRADE_STATIC=OFF|builds against musl, but main\\.cpp is compiled by the C\\+\\+ compiler.*a dynamic grade.*without CC|refused"
  "musl_gcc_as_cc_system_libc|${musl_cc},${glibc_cxx},-DGRADE_LIBC=system|builds against musl, but main\\.cpp.*GRADE_LIBC asks for the system C library.*without CC|refused"
  "musl_system|${musl_cc},${musl_cxx}|grade: linked statically with musl \\(the system C library\\)\n|static-musl"
  "musl_system_dynamic|${musl_cc},${musl_cxx},-DGRADE_STATIC=OFF,-DGRADE_LIBC=musl|grade: linked dynamically with musl \\(the system C library\\), as GRADE_STATIC=OFF asks\n|dynamic"
  "glibc_dynamic_musl_asked|${glibc_cxx},-DGRADE_STATIC=OFF,-DGRADE_LIBC=musl|the system C library here is not musl|refused")
# Where this build's own compilers are zig's wrappers, a musl toolchain as real as a musl system's,
# the rows are theirs as well: a static grade, and a dynamic one refused, as zig's C compiler
# driver links every musl program statically, whatever it is asked.
set(this_cc ${GRADE_BUILD_OPTIONS})
list(FILTER this_cc INCLUDE REGEX "^-DCMAKE_C_COMPILER=")
set(this_cxx ${GRADE_BUILD_OPTIONS})
list(FILTER this_cxx INCLUDE REGEX "^-DCMAKE_CXX_COMPILER=")
if(this_cc MATCHES "/cmake/zig/cc$" AND this_cxx MATCHES "/cmake/zig/c\\+\\+$")
  list(APPEND rows
    "zig|${this_cc},${this_cxx}|grade: linked statically with musl \\(the system C library\\)\n|static-musl"
    "zig_dynamic|${this_cc},${this_cxx},-DGRADE_STATIC=OFF|makes no program that names musl's loader: it links statically whatever it is asked|refused")
endif()

foreach(row IN LISTS rows)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 name)
  list(GET fields 1 options)
  list(GET fields 2 says)
  list(GET fields 3 expected)
  string(REPLACE "," ";" options "${options}")
  set(build ${scratch}/${name})
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${PROJECT_SOURCE_DIR} -B ${build}
      -G ${GRADE_GENERATOR} ${make_program} -DBUILD_TESTING=OFF ${options}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  # CMake folds a message's lines; unfolded, the expression reads it as it was written.
  string(REGEX REPLACE "\n  " " " said "${out}${err}")
  string(REGEX REPLACE "  +" " " said "${said}")
  if(NOT said MATCHES "${says}")
    message(SEND_ERROR "${name}: configure does not say '${says}':\n${out}${err}")
    continue()
  endif()
  if(expected STREQUAL "refused")
    if(status EQUAL 0)
      message(SEND_ERROR "${name}: configure was to fail, and passed:\n${out}${err}")
    else()
      message(STATUS "${name}: configure refused, as it should")
    endif()
    continue()
  elseif(NOT status EQUAL 0)
    message(SEND_ERROR "${name}: configure failed:\n${out}${err}")
    continue()
  endif()
  run_shown(${CMAKE_COMMAND} --build ${build} --target grade)
  linkage(linked ${build}/grade)
  expect_equal("${name}: the linkage of grade" "${linked}" "${expected}")
  execute_process(COMMAND ${build}/grade OUTPUT_VARIABLE line RESULT_VARIABLE ran)
  if(NOT ran EQUAL 0 OR NOT line STREQUAL "${GRADE_LINE}\n")
    message(SEND_ERROR "${name}: grade wrote '${line}' and ended with ${ran}")
  endif()
  if(expected STREQUAL "dynamic")
    run(${TOOL_readelf} --program-headers ${build}/grade)
    if(NOT run_output MATCHES "program interpreter: /lib/ld-musl-")
      message(SEND_ERROR "${name}: grade does not ask for musl's loader:\n${run_output}")
    endif()
  endif()
  message(STATUS "${name}: ${linked}, as configure said")
endforeach()
