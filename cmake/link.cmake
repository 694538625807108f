# How grade is linked: the one decision that sets how fast it starts.
#
# Start-up is all grade does, and loading shared libraries and the C library's own start-up are
# most of it, so a static grade is linked with musl wherever musl can be had, else statically with
# the system C library, and dynamically only when asked (GRADE_STATIC=OFF) or when no static C
# library exists. After this module:
#
#   GRADE_LINKAGE        static-musl, static-glibc or dynamic, as grade_linkage names a program
#   grade_c_library      the C library: musl's specs file, where musl comes through its GCC wrapper
#   grade_static_link    the options of the static link, none for a dynamic one
#   grade_add_c_linked_executable(NAME SOURCE [LINKAGE L])
#                        a program built from one C++ source and linked as a C program, as
#                        grade is or with another linkage L that GRADE_LINKAGE_PROBLEM_L allows
#
# Every probe runs afresh on every configure and none is cached, so that a reconfigured build
# directory (another GRADE_STATIC, musl installed since) never keeps a stale choice.

include(CheckCSourceCompiles)
include(CheckCXXSourceCompiles)
include(CMakePushCheckState)

# grade_probe(VAR LANG SOURCE [COMPILE_ONLY] [FLAG ...]): whether SOURCE builds with the flags;
# CMakeFiles/CMakeError.log says why not, under the name VAR.
function(grade_probe var lang source)
  cmake_push_check_state(RESET)
  set(CMAKE_REQUIRED_QUIET ON)
  set(flags ${ARGN})
  if(COMPILE_ONLY IN_LIST flags)
    list(REMOVE_ITEM flags COMPILE_ONLY)
    set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
  endif()
  list(JOIN flags " " CMAKE_REQUIRED_FLAGS)
  unset(${var} CACHE)
  cmake_language(CALL check_${lang}_source_compiles "${source}" ${var})
  set(${var} "${${var}}" PARENT_SCOPE)
  unset(${var} CACHE)
  cmake_pop_check_state()
endfunction()

# grade_probe_c_and_cxx(VAR SOURCE): whether SOURCE compiles both as C and as C++, in one
# compile-only try_compile; CMakeFiles/CMakeError.log says why not, under the name VAR.
function(grade_probe_c_and_cxx var source)
  set(dir ${CMAKE_BINARY_DIR}${CMAKE_FILES_DIRECTORY}/${var})
  file(WRITE ${dir}/probe.c "${source}\n")
  file(WRITE ${dir}/probe.cxx "${source}\n")
  set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
  unset(${var} CACHE)
  try_compile(${var} ${dir}/build SOURCES ${dir}/probe.c ${dir}/probe.cxx OUTPUT_VARIABLE output)
  set(${var} "${${var}}" PARENT_SCOPE)
  unset(${var} CACHE)
  if(NOT ${var})
    file(APPEND ${CMAKE_BINARY_DIR}${CMAKE_FILES_DIRECTORY}/CMakeError.log
      "Performing C and C++ SOURCE FILE Test ${var} failed with the following output:\n"
      "${output}\nSource file was:\n${source}\n")
  endif()
endfunction()

if(NOT GRADE_LIBC MATCHES "^(|musl|system)$")
  message(FATAL_ERROR "GRADE_LIBC is '${GRADE_LIBC}'; it must be musl, system, or empty")
endif()

# --- what this machine has ----------------------------------------------------------------------

set(grade_stdio_program "#include <stdio.h>
int main(void) { return fputs(\"x\", stdout) == EOF; }")

# Whether the C++ and the C compiler, as configured, build against musl. musl names itself by no
# macro, so it is told by the other C libraries' absence from the headers and by its loader on the
# system; without the loader neither is musl, and nothing is probed.
set(grade_glibc_or_uclibc_source "#include <stdio.h>
#if !defined __GLIBC__ && !defined __UCLIBC__
#error neither glibc nor uClibc
#endif
int report(void) { return 0; }")
set(grade_cxx_builds_against_musl OFF)
set(grade_c_builds_against_musl OFF)
if(EXISTS /lib/ld-musl-${CMAKE_SYSTEM_PROCESSOR}.so.1)
  # Both compilers' headers are probed in one try_compile first, as both see glibc's wherever musl
  # is only installed beside it. Where that fails, the C++ compiler's are probed alone: where they
  # pass, the C compiler's are the ones that failed, and where they fail, the C compiler's are
  # probed alone too.
  grade_probe_c_and_cxx(grade_glibc_or_uclibc "${grade_glibc_or_uclibc_source}")
  if(NOT grade_glibc_or_uclibc)
    grade_probe(grade_CXX_glibc_or_uclibc CXX "${grade_glibc_or_uclibc_source}" COMPILE_ONLY)
    if(grade_CXX_glibc_or_uclibc)
      set(grade_c_builds_against_musl ON)
    else()
      set(grade_cxx_builds_against_musl ON)
      grade_probe(grade_C_glibc_or_uclibc C "${grade_glibc_or_uclibc_source}" COMPILE_ONLY)
      if(NOT grade_C_glibc_or_uclibc)
        set(grade_c_builds_against_musl ON)
      endif()
    endif()
  endif()
endif()

# grade_wrapper_specs(VAR SCRIPT): the specs file that the GCC wrapper SCRIPT passes to GCC, or
# empty. Every distribution's musl-gcc is the wrapper that musl's own build writes.
function(grade_wrapper_specs var script)
  file(STRINGS "${script}" lines REGEX "-specs")
  if(lines MATCHES "-specs[ =]\"?([^\" ;]+)")
    set(${var} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  else()
    set(${var} "" PARENT_SCOPE)
  endif()
endfunction()

# main.cpp is compiled by the C++ compiler and linked by the C compiler, and an object compiled
# against one C library's headers does not link with another (glibc's fortified calls, such as
# __fprintf_chk, are not musl's). So the C library is the one the C++ compiler builds against, and
# the C compiler must build against the same, unless it is musl's GCC wrapper, whose specs file the
# C++ compiler can take too (CC=musl-gcc alone). Where both build against musl, musl is the system
# C library (Alpine, say), and needs no wrapper.
set(grade_libc_is_musl OFF)
set(grade_cc_musl_specs "")
if(grade_cxx_builds_against_musl AND grade_c_builds_against_musl)
  set(grade_libc_is_musl ON)
elseif(grade_cxx_builds_against_musl)
  message(FATAL_ERROR "The C++ compiler, ${CMAKE_CXX_COMPILER}, builds against musl, but the C "
    "compiler that links grade, ${CMAKE_C_COMPILER}, does not. Configure a fresh build directory "
    "with CC set to the C compiler of the same C library as CXX.")
elseif(grade_c_builds_against_musl)
  if(CMAKE_C_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    grade_wrapper_specs(grade_cc_musl_specs "${CMAKE_C_COMPILER}")
  endif()
  set(grade_cc_problem "")
  if(NOT GRADE_STATIC)
    set(grade_cc_problem "a dynamic grade is linked with the system C library")
  elseif(GRADE_LIBC STREQUAL "system")
    set(grade_cc_problem "GRADE_LIBC asks for the system C library")
  elseif(NOT grade_cc_musl_specs)
    string(CONCAT grade_cc_problem "the C compiler is not musl's GCC wrapper, whose specs file "
      "the C++ compiler could take")
  endif()
  if(grade_cc_problem)
    message(FATAL_ERROR "The C compiler, ${CMAKE_C_COMPILER}, builds against musl, but main.cpp "
      "is compiled by the C++ compiler, ${CMAKE_CXX_COMPILER}, against another C library's "
      "headers, and ${grade_cc_problem}. Configure a fresh build directory without CC (a static "
      "grade is linked with musl wherever musl-gcc is installed), or with CXX set to a C++ "
      "compiler that builds against musl.")
  endif()
endif()

if(GRADE_LIBC STREQUAL "musl" AND NOT GRADE_STATIC AND NOT grade_libc_is_musl)
  message(FATAL_ERROR "GRADE_LIBC is musl, but GRADE_STATIC is OFF: a dynamic grade is linked "
    "with the system C library, as distributions link it, and the system C library here is not "
    "musl. Set GRADE_STATIC=ON for musl.")
endif()

if(GRADE_STATIC)
  grade_probe(grade_static_link_works C "${grade_stdio_program}" -static)
elseif(grade_libc_is_musl)
  # Not every musl toolchain can link dynamically: zig's C compiler driver links every program
  # statically with its own musl, whatever it is asked. So what its link makes is read, for the
  # loader a dynamic program names, rather than taken on trust.
  set(grade_probe_dir ${CMAKE_BINARY_DIR}${CMAKE_FILES_DIRECTORY}/grade-dynamic-link)
  file(WRITE ${grade_probe_dir}/probe.c "${grade_stdio_program}")
  unset(grade_dynamic_link_builds CACHE)
  try_compile(grade_dynamic_link_builds ${grade_probe_dir}/build SOURCES ${grade_probe_dir}/probe.c
    COPY_FILE ${grade_probe_dir}/probe)
  set(grade_loader "")
  if(grade_dynamic_link_builds)
    file(STRINGS ${grade_probe_dir}/probe grade_loader REGEX "^/.*/ld-musl-.*\\.so" LIMIT_COUNT 1)
  endif()
  unset(grade_dynamic_link_builds CACHE)
  if(NOT grade_loader)
    message(FATAL_ERROR "GRADE_STATIC is OFF, but the C compiler, ${CMAKE_C_COMPILER}, makes no "
      "program that names musl's loader: it links statically whatever it is asked, as zig's "
      "does. Configure a fresh build directory with GRADE_STATIC=ON, or with compilers that link "
      "dynamically with musl, as a musl system's own do.")
  endif()
endif()

# Why musl's GCC wrapper cannot give a static grade here, as a clause that follows "as"; empty when
# it can, or when it is not needed.
string(CONCAT grade_musl_install_hint "install musl's GCC wrapper, musl-gcc (Debian: musl-tools), "
  "or name its specs file with -DGRADE_MUSL_SPECS=PATH")
set(grade_musl_problem "")
if(NOT GRADE_STATIC)
  # No wrapper is needed.
elseif(grade_libc_is_musl)
  if(NOT grade_static_link_works)
    string(CONCAT grade_musl_problem "a static link with musl, the system C library, does not work "
      "(its static library, libc.a, is missing)")
  endif()
elseif(GRADE_LIBC STREQUAL "system")
  set(grade_musl_problem "GRADE_LIBC asks for the system C library")
elseif(NOT CMAKE_C_COMPILER_ID STREQUAL "GNU" OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  string(CONCAT grade_musl_problem "musl's compiler wrapper is made for GCC, and the compiler is "
    "not GCC (configure a fresh build directory with CC=gcc CXX=g++)")
else()
  # The specs file named, else the one the C compiler passes as musl's wrapper, else the one
  # musl-gcc on PATH passes, else where distributions and musl's own install put it.
  set(grade_musl_specs "${GRADE_MUSL_SPECS}")
  if(NOT grade_musl_specs)
    set(grade_musl_specs "${grade_cc_musl_specs}")
  endif()
  unset(grade_musl_gcc CACHE)
  find_program(grade_musl_gcc musl-gcc)
  if(NOT grade_musl_specs AND grade_musl_gcc)
    grade_wrapper_specs(grade_musl_specs "${grade_musl_gcc}")
  endif()
  unset(grade_musl_gcc CACHE)
  foreach(grade_dir IN ITEMS /usr/lib/${CMAKE_SYSTEM_PROCESSOR}-linux-musl /usr/local/musl/lib
                             /usr/lib/musl/lib)
    if(NOT grade_musl_specs AND EXISTS ${grade_dir}/musl-gcc.specs)
      set(grade_musl_specs ${grade_dir}/musl-gcc.specs)
    endif()
  endforeach()
  # The C compiler that is the wrapper passes its specs file itself, and GCC refuses one twice.
  set(grade_musl_link_specs -specs=${grade_musl_specs})
  if(grade_cc_musl_specs)
    set(grade_musl_link_specs "")
  endif()

  if(NOT grade_musl_specs)
    set(grade_musl_problem "musl's GCC wrapper was not found (${grade_musl_install_hint})")
  elseif(NOT EXISTS "${grade_musl_specs}")
    string(CONCAT grade_musl_problem "musl's specs file ${grade_musl_specs} does not exist "
      "(${grade_musl_install_hint})")
  else()
    # An object compiled against glibc's headers links against musl without a word, so the probes
    # are that the C++ compiler really sees musl's headers, and that a static C link works.
    grade_probe(grade_musl_headers CXX "#include <stdio.h>
#ifdef __GLIBC__
#error glibc's headers, not musl's
#endif
int report() { return fputs(\"x\", stdout); }" COMPILE_ONLY -specs=${grade_musl_specs})
    grade_probe(grade_musl_link C "${grade_stdio_program}" ${grade_musl_link_specs} -static)
    if(NOT grade_musl_headers OR NOT grade_musl_link)
      string(CONCAT grade_musl_problem "musl's GCC wrapper (${grade_musl_specs}) does not build a "
        "static C++ program against musl's headers (CMakeFiles/CMakeError.log says why)")
    endif()
  endif()
endif()

# --- the choice ---------------------------------------------------------------------------------

set(grade_musl_wrapper OFF)
if(NOT GRADE_STATIC AND grade_libc_is_musl)
  set(GRADE_LINKAGE dynamic)
  string(CONCAT grade_linkage_note "linked dynamically with musl (the system C library), as "
    "GRADE_STATIC=OFF asks")
elseif(NOT GRADE_STATIC)
  set(GRADE_LINKAGE dynamic)
  set(grade_linkage_note "linked dynamically with the system C library, as GRADE_STATIC=OFF asks")
elseif(grade_libc_is_musl AND grade_musl_problem STREQUAL "")
  set(GRADE_LINKAGE static-musl)
  set(grade_linkage_note "linked statically with musl (the system C library)")
elseif(grade_musl_problem STREQUAL "")
  set(GRADE_LINKAGE static-musl)
  set(grade_linkage_note "linked statically with musl")
  set(grade_musl_wrapper ON)
elseif(GRADE_LIBC STREQUAL "musl")
  message(FATAL_ERROR "GRADE_LIBC is musl, but ${grade_musl_problem}.")
elseif(grade_static_link_works AND GRADE_LIBC STREQUAL "system")
  set(GRADE_LINKAGE static-glibc)
  string(CONCAT grade_linkage_note "linked statically with the system C library, as GRADE_LIBC "
    "asks; musl starts it faster (-DGRADE_LIBC=musl)")
elseif(grade_static_link_works)
  set(GRADE_LINKAGE static-glibc)
  string(CONCAT grade_linkage_note "linked statically with the system C library, as "
    "${grade_musl_problem}; musl starts it faster")
elseif(grade_libc_is_musl)
  set(GRADE_LINKAGE dynamic)
  string(CONCAT grade_linkage_note "linked dynamically with musl (the system C library), as "
    "${grade_musl_problem}. Install it and configure again, or pass -DGRADE_STATIC=OFF to "
    "silence this.")
else()
  # Some distributions ship libc.a in a package of its own; without it a static link cannot work,
  # and a dynamic grade is better than a failed build. grade needs no other static library.
  set(GRADE_LINKAGE dynamic)
  string(CONCAT grade_linkage_note "linked dynamically with the system C library: a static link "
    "with it does not work here (its static library, libc.a, is missing), and "
    "${grade_musl_problem}. Install musl or the static C library and configure again, or pass "
    "-DGRADE_STATIC=OFF to silence this.")
endif()

if(GRADE_STATIC AND GRADE_LINKAGE STREQUAL "dynamic")
  message(WARNING "grade: ${grade_linkage_note}")
else()
  message(STATUS "grade: ${grade_linkage_note}")
endif()

# --- what the programs link ---------------------------------------------------------------------

add_library(grade_c_library INTERFACE)
if(grade_musl_wrapper)
  # musl's GCC wrapper replaces GCC's whole link line, and with it the GNU build id that the system
  # toolchain's programs carry, and that debuggers and distributions use to match debug files.
  target_compile_options(grade_c_library INTERFACE -specs=${grade_musl_specs})
  target_link_options(grade_c_library INTERFACE ${grade_musl_link_specs} -Wl,--build-id)
endif()

# The static link's options, for grade's linkage and for a reference of another (below). Whether
# the linker takes -z noseparate-code is probed by hardening.cmake, in the one link that probes its
# own flags (grade_takes_noseparate_code).
set(grade_static_link_options -static -Wl,--gc-sections)
if(grade_takes_noseparate_code)
  list(APPEND grade_static_link_options -Wl,-z,noseparate-code)
endif()

add_library(grade_static_link INTERFACE)
if(NOT GRADE_LINKAGE STREQUAL "dynamic")
  # Measured on the static glibc build: dropping unused sections cuts the file by a quarter and
  # peak RSS by a sixth, and putting code and read-only data in one segment saves mappings and page
  # faults at exec, about 2% of the run; only the two together beat the plain static link on time.
  # grade reads no input at all, so keeping its read-only data out of executable pages would guard
  # nothing.
  target_compile_options(grade_static_link INTERFACE -ffunction-sections -fdata-sections)
  target_link_options(grade_static_link INTERFACE ${grade_static_link_options})
endif()

# --- the other linkages, for the tests' references ----------------------------------------------

# The tests measure a reference of the linkage of the grade they check, which may be another build's
# (GRADE_TEST_PROGRAM), so a program can be built here with any linkage this machine can link:
# grade_link_static_musl, grade_link_static_glibc and grade_link_dynamic hold each one's options,
# and GRADE_LINKAGE_PROBLEM_<linkage> (static_musl, static_glibc, dynamic) says why it cannot be
# linked here, with what to install, or is empty.
foreach(grade_other IN ITEMS static_musl static_glibc dynamic)
  add_library(grade_link_${grade_other} INTERFACE)
  set(GRADE_LINKAGE_PROBLEM_${grade_other} "")
endforeach()
string(REPLACE "-" "_" grade_own_linkage "${GRADE_LINKAGE}")
target_link_libraries(grade_link_${grade_own_linkage} INTERFACE grade_c_library grade_static_link)

if(grade_cc_musl_specs AND NOT grade_own_linkage STREQUAL "dynamic")
  set(GRADE_LINKAGE_PROBLEM_dynamic "the C compiler, ${CMAKE_C_COMPILER}, is musl's GCC wrapper")
endif()

if(NOT grade_own_linkage STREQUAL "static_glibc")
  if(grade_libc_is_musl OR grade_cc_musl_specs)
    set(GRADE_LINKAGE_PROBLEM_static_glibc "the C compiler, ${CMAKE_C_COMPILER}, builds against musl")
  else()
    # The probe of grade_static_link_works, which a static grade has run already.
    if(DEFINED grade_static_link_works)
      set(grade_glibc_static_link "${grade_static_link_works}")
    else()
      grade_probe(grade_glibc_static_link C "${grade_stdio_program}" -static)
    endif()
    if(NOT grade_glibc_static_link)
      string(CONCAT GRADE_LINKAGE_PROBLEM_static_glibc "a static link with the system C library "
        "fails with this build's flags (libc.a, Debian: libc6-dev; CMakeFiles/CMakeError.log says "
        "why)")
    else()
      target_compile_options(grade_link_static_glibc INTERFACE -ffunction-sections -fdata-sections)
      target_link_options(grade_link_static_glibc INTERFACE ${grade_static_link_options})
    endif()
  endif()
endif()

if(NOT grade_own_linkage STREQUAL "static_musl")
  set(grade_other_specs "${GRADE_MUSL_SPECS}")
  unset(grade_musl_gcc CACHE)
  find_program(grade_musl_gcc musl-gcc)
  if(NOT grade_other_specs AND grade_musl_gcc)
    grade_wrapper_specs(grade_other_specs "${grade_musl_gcc}")
  endif()
  unset(grade_musl_gcc CACHE)
  if(grade_libc_is_musl)
    set(GRADE_LINKAGE_PROBLEM_static_musl "a static link with musl, the system C library, fails")
  elseif(NOT CMAKE_C_COMPILER_ID STREQUAL "GNU" OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    string(CONCAT GRADE_LINKAGE_PROBLEM_static_musl "musl's compiler wrapper is made for GCC, and "
      "this build's compiler is not GCC (configure a build directory with CC=gcc CXX=g++)")
  elseif(NOT grade_other_specs OR NOT EXISTS "${grade_other_specs}")
    set(GRADE_LINKAGE_PROBLEM_static_musl "musl's GCC wrapper was not found (${grade_musl_install_hint})")
  else()
    grade_probe(grade_other_musl_link C "${grade_stdio_program}" -specs=${grade_other_specs} -static)
    if(NOT grade_other_musl_link)
      string(CONCAT GRADE_LINKAGE_PROBLEM_static_musl "a static link with musl's specs file "
        "(${grade_other_specs}) fails with this build's flags (CMakeFiles/CMakeError.log says why)")
    else()
      target_compile_options(grade_link_static_musl INTERFACE -specs=${grade_other_specs}
        -ffunction-sections -fdata-sections)
      target_link_options(grade_link_static_musl INTERFACE -specs=${grade_other_specs}
        -Wl,--build-id ${grade_static_link_options})
    endif()
  endif()
endif()

# grade_add_c_linked_executable(NAME SOURCE [LINKAGE static_musl|static_glibc|dynamic]): a program
# of one C++ source that calls nothing of the C++ runtime, linked by the C driver, so that a
# dynamic one loads no libstdc++ and a static one needs no libstdc++.a (musl has none). CMake adds
# the C++ runtime's libraries to any link that holds a C++ object, so the object reaches the link
# as a plain object file, of no language, and that choice stays with this program alone. It is
# linked as grade is, or with the LINKAGE given, which GRADE_LINKAGE_PROBLEM_<linkage> must allow.
function(grade_add_c_linked_executable name source)
  cmake_parse_arguments(PARSE_ARGV 2 program "" "LINKAGE" "")
  if(NOT program_LINKAGE)
    set(program_LINKAGE ${grade_own_linkage})
  endif()
  set(usage grade_warnings grade_hardening grade_build_paths grade_link_${program_LINKAGE})
  add_library(${name}_main OBJECT ${source})
  target_compile_features(${name}_main PRIVATE cxx_std_17)
  set_target_properties(${name}_main PROPERTIES CXX_EXTENSIONS OFF)
  target_link_libraries(${name}_main PRIVATE ${usage})
  set(object ${CMAKE_CURRENT_BINARY_DIR}/${name}_main.o)
  add_custom_command(OUTPUT ${object}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_OBJECTS:${name}_main> ${object}
    DEPENDS ${name}_main $<TARGET_OBJECTS:${name}_main>
    VERBATIM)
  set_source_files_properties(${object} PROPERTIES EXTERNAL_OBJECT ON GENERATED ON)
  add_executable(${name} ${object})
  set_target_properties(${name} PROPERTIES LINKER_LANGUAGE C)
  target_link_libraries(${name} PRIVATE ${usage})
endfunction()
