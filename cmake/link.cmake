# How grade is linked: the one decision that sets how fast it starts.
#
# Start-up is all grade does, and loading shared libraries and the C library's own start-up are
# most of it, so a static grade is linked with musl wherever musl can be had, else statically with
# the system C library, and dynamically only when asked (GRADE_STATIC=OFF) or when no static C
# library exists. After this module:
#
#   GRADE_LINKAGE        musl, static (the system C library) or dynamic
#   grade_lean           the static link alone, for programs that bring no C library
#   grade_startup        grade_lean and the C library: what grade and its benchmark floor link
#   grade_add_c_linked_executable(NAME SOURCE)
#                        a program built from one C++ source and linked as a C program
#
# The choice is worked out afresh on every configure, so that a reconfigured build directory
# (another GRADE_STATIC, musl installed since) never keeps a stale one.

include(CheckCSourceCompiles)
include(CheckCXXSourceCompiles)
include(CMakePushCheckState)

if(NOT GRADE_LIBC MATCHES "^(|musl|system)$")
  message(FATAL_ERROR "GRADE_LIBC is '${GRADE_LIBC}'; it must be musl, system, or empty")
endif()

string(CONCAT grade_musl_install_hint "install musl's GCC wrapper, musl-gcc (on Debian: apt-get "
  "install musl-tools), or name its specs file with -DGRADE_MUSL_SPECS=PATH")

# grade_probe(VAR LANG SOURCE [FLAGS ...] [LINK_OPTIONS ...] [COMPILE_ONLY])
# Whether SOURCE builds with those flags, into the cached VAR. A pass stays cached for the same
# flags; a failure, or other flags, is probed again, so that installing what was missing is seen.
function(grade_probe var lang source)
  cmake_parse_arguments(PARSE_ARGV 3 probe "COMPILE_ONLY" "" "FLAGS;LINK_OPTIONS")
  set(key "${probe_FLAGS}|${probe_LINK_OPTIONS}|${probe_COMPILE_ONLY}")
  if(NOT ${var} OR NOT "${${var}_INPUTS}" STREQUAL "${key}")
    unset(${var} CACHE)
  endif()
  cmake_push_check_state(RESET)
  set(CMAKE_REQUIRED_QUIET ON)
  list(JOIN probe_FLAGS " " CMAKE_REQUIRED_FLAGS)
  set(CMAKE_REQUIRED_LINK_OPTIONS ${probe_LINK_OPTIONS})
  if(probe_COMPILE_ONLY)
    set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
  endif()
  if(lang STREQUAL "CXX")
    check_cxx_source_compiles("${source}" ${var})
  else()
    check_c_source_compiles("${source}" ${var})
  endif()
  cmake_pop_check_state()
  set(${var}_INPUTS "${key}" CACHE INTERNAL "the flags ${var} was probed with")
  set(${var} "${${var}}" PARENT_SCOPE)
endfunction()

# A program that needs the C library's stdio: proof that a static link with it works.
set(grade_static_probe "#include <stdio.h>
int main(void) { return fputs(\"x\", stdout) == EOF; }")

# grade_find_musl_specs(VAR): musl's specs file for GCC, or VAR-NOTFOUND. Every distribution's
# musl-gcc is the wrapper that musl's own build writes, and it names the specs file it passes to
# GCC; without one on PATH, the places distributions and musl's own install put it.
function(grade_find_musl_specs var)
  if(GRADE_MUSL_GCC AND NOT EXISTS "${GRADE_MUSL_GCC}")
    unset(GRADE_MUSL_GCC CACHE)
  endif()
  find_program(GRADE_MUSL_GCC musl-gcc)
  mark_as_advanced(GRADE_MUSL_GCC)
  if(GRADE_MUSL_GCC)
    file(STRINGS "${GRADE_MUSL_GCC}" lines REGEX "-specs")
    foreach(line IN LISTS lines)
      if(line MATCHES "-specs[ =]\"?([^\" ]+)\"?")
        set(${var} "${CMAKE_MATCH_1}" PARENT_SCOPE)
        return()
      endif()
    endforeach()
  endif()
  foreach(dir IN ITEMS /usr/lib/${CMAKE_SYSTEM_PROCESSOR}-linux-musl /usr/local/musl/lib
                       /usr/lib/musl/lib)
    if(EXISTS ${dir}/musl-gcc.specs)
      set(${var} ${dir}/musl-gcc.specs PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${var} "${var}-NOTFOUND" PARENT_SCOPE)
endfunction()

# grade_musl_works(SPECS WHY): empty WHY when musl's wrapper builds grade as it must; otherwise
# why not, as a clause that follows "as". An object compiled against glibc's headers links against
# musl without a word, so the probes are that the C++ compiler really sees musl's headers, and that
# a static C link works.
function(grade_musl_works specs why)
  if(NOT CMAKE_C_COMPILER_ID STREQUAL "GNU" OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    string(CONCAT text "musl's compiler wrapper is made for GCC, and the compiler is not GCC "
      "(configure a fresh build directory with CC=gcc CXX=g++)")
  elseif(NOT specs)
    set(text "musl's GCC wrapper was not found (${grade_musl_install_hint})")
  elseif(NOT EXISTS "${specs}")
    set(text "musl's specs file ${specs} does not exist (${grade_musl_install_hint})")
  else()
    grade_probe(GRADE_MUSL_HEADERS CXX "#include <stdio.h>
#ifdef __GLIBC__
#error glibc's headers, not musl's
#endif
int report() { return fputs(\"x\", stdout); }" FLAGS -specs=${specs} COMPILE_ONLY)
    grade_probe(GRADE_MUSL_LINK C "${grade_static_probe}" FLAGS -specs=${specs}
      LINK_OPTIONS -static)
    if(GRADE_MUSL_HEADERS AND GRADE_MUSL_LINK)
      set(text "")
    else()
      string(CONCAT text "musl's GCC wrapper (${specs}) does not build a static C++ program "
        "against musl's headers (CMakeFiles/CMakeError.log says why)")
    endif()
  endif()
  set(${why} "${text}" PARENT_SCOPE)
endfunction()

# grade_choose_linkage(LINKAGE NOTE SPECS): the linkage, the one line configure says of it, and
# for musl through its wrapper, the wrapper's specs file.
function(grade_choose_linkage linkage note specs_used)
  set(${specs_used} "" PARENT_SCOPE)
  if(NOT GRADE_STATIC)
    if(GRADE_LIBC STREQUAL "musl")
      message(FATAL_ERROR "GRADE_LIBC is musl, but GRADE_STATIC is OFF: a dynamic grade is linked "
        "with the system C library, as distributions link it. Set GRADE_STATIC=ON for musl.")
    endif()
    set(${linkage} dynamic PARENT_SCOPE)
    set(${note} "linked dynamically with the system C library, as GRADE_STATIC=OFF asks"
      PARENT_SCOPE)
    return()
  endif()

  grade_probe(GRADE_STATIC_LINK_WORKS C "${grade_static_probe}" LINK_OPTIONS -static)

  # Where the system C library is musl itself (Alpine, say), the compiler needs no wrapper. musl
  # names itself by no macro, so it is told by its loader and by the other C libraries' absence.
  grade_probe(GRADE_SYSTEM_LIBC_NAMES_ITSELF C "#include <stdio.h>
#if !defined __GLIBC__ && !defined __UCLIBC__
#error neither glibc nor uClibc
#endif
int main(void) { return 0; }" COMPILE_ONLY)
  if(NOT GRADE_SYSTEM_LIBC_NAMES_ITSELF AND EXISTS /lib/ld-musl-${CMAKE_SYSTEM_PROCESSOR}.so.1
     AND GRADE_STATIC_LINK_WORKS)
    set(${linkage} musl PARENT_SCOPE)
    set(${note} "linked statically with musl (the system C library)" PARENT_SCOPE)
    return()
  endif()

  if(GRADE_LIBC STREQUAL "system")
    set(why "GRADE_LIBC asks for the system C library")
  else()
    if(GRADE_MUSL_SPECS)
      set(specs "${GRADE_MUSL_SPECS}")
    else()
      grade_find_musl_specs(specs)
    endif()
    grade_musl_works("${specs}" why)
    if(why STREQUAL "")
      set(${linkage} musl PARENT_SCOPE)
      set(${note} "linked statically with musl" PARENT_SCOPE)
      set(${specs_used} "${specs}" PARENT_SCOPE)
      return()
    endif()
    if(GRADE_LIBC STREQUAL "musl")
      message(FATAL_ERROR "GRADE_LIBC is musl, but ${why}.")
    endif()
  endif()

  # Some distributions ship libc.a in a package of its own; without it a static link cannot work,
  # and a dynamic grade is better than a failed build. grade needs no other static library.
  if(GRADE_STATIC_LINK_WORKS)
    set(${linkage} static PARENT_SCOPE)
    if(GRADE_LIBC STREQUAL "system")
      string(CONCAT text "linked statically with the system C library, as GRADE_LIBC asks; musl "
        "starts it faster (-DGRADE_LIBC=musl)")
    else()
      set(text "linked statically with the system C library, as ${why}; musl starts it faster")
    endif()
    set(${note} "${text}" PARENT_SCOPE)
  else()
    set(${linkage} dynamic PARENT_SCOPE)
    string(CONCAT text "linked dynamically with the system C library: a static link with it does "
      "not work here (its static library, libc.a, is missing), and ${why}. Install musl or the "
      "static C library and configure again, or pass -DGRADE_STATIC=OFF to silence this.")
    set(${note} "${text}" PARENT_SCOPE)
  endif()
endfunction()

grade_choose_linkage(GRADE_LINKAGE grade_linkage_note grade_musl_specs_used)
if(GRADE_STATIC AND GRADE_LINKAGE STREQUAL "dynamic")
  message(WARNING "grade: ${grade_linkage_note}")
else()
  message(STATUS "grade: ${grade_linkage_note}")
endif()

add_library(grade_lean INTERFACE)
add_library(grade_startup INTERFACE)
target_link_libraries(grade_startup INTERFACE grade_lean)

if(grade_musl_specs_used)
  # musl's GCC wrapper replaces GCC's whole link line, and with it the GNU build id that the system
  # toolchain's programs carry, and that debuggers and distributions use to match debug files.
  target_compile_options(grade_startup INTERFACE -specs=${grade_musl_specs_used})
  target_link_options(grade_startup INTERFACE -specs=${grade_musl_specs_used} -Wl,--build-id)
endif()

if(NOT GRADE_LINKAGE STREQUAL "dynamic")
  target_link_options(grade_lean INTERFACE -static)
  # Measured on the static glibc build: dropping unused sections cuts the file by a quarter and
  # peak RSS by a sixth, and putting code and read-only data in one segment saves mappings and page
  # faults at exec, about 2% of the run; only the two together beat the plain static link on time.
  # grade reads no input at all, so keeping its read-only data out of executable pages would guard
  # nothing.
  target_compile_options(grade_lean INTERFACE -ffunction-sections -fdata-sections)
  target_link_options(grade_lean INTERFACE -Wl,--gc-sections)
  include(CheckLinkerFlag)
  check_linker_flag(C "-Wl,-z,noseparate-code" GRADE_LINKER_NOSEPARATE_CODE)
  if(GRADE_LINKER_NOSEPARATE_CODE)
    target_link_options(grade_lean INTERFACE -Wl,-z,noseparate-code)
  endif()
endif()

# grade_add_c_linked_executable(NAME SOURCE): a program of one C++ source that calls nothing of the
# C++ runtime, linked by the C driver, so that a dynamic one loads no libstdc++ and a static one
# needs no libstdc++.a (musl has none). CMake adds the C++ runtime's libraries to any link that
# holds a C++ object, so the object reaches the link as a plain object file, of no language, and
# that choice stays with this program alone.
function(grade_add_c_linked_executable name source)
  add_library(${name}_main OBJECT ${source})
  target_compile_features(${name}_main PRIVATE cxx_std_17)
  set_target_properties(${name}_main PROPERTIES CXX_EXTENSIONS OFF)
  target_link_libraries(${name}_main PRIVATE grade_warnings grade_startup)
  set(object ${CMAKE_CURRENT_BINARY_DIR}/${name}_main.o)
  add_custom_command(OUTPUT ${object}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_OBJECTS:${name}_main> ${object}
    DEPENDS ${name}_main $<TARGET_OBJECTS:${name}_main>
    VERBATIM)
  set_source_files_properties(${object} PROPERTIES EXTERNAL_OBJECT ON GENERATED ON)
  add_executable(${name} ${object})
  set_target_properties(${name} PROPERTIES LINKER_LANGUAGE C)
  target_link_libraries(${name} PRIVATE grade_startup)
endfunction()

# Shim until the link decision is rewritten: GRADE_LINKAGE in the ELF reader's names.
string(REGEX REPLACE "^musl$" static-musl GRADE_LINKAGE "${GRADE_LINKAGE}")
string(REGEX REPLACE "^static$" static-glibc GRADE_LINKAGE "${GRADE_LINKAGE}")
