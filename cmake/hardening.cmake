# grade_hardening: the hardening that costs grade nothing, wherever the compiler and linker have
# it: stack protection and stack clash protection, control-flow protection (x86-64), fortified C
# library calls where the build optimises, and relocations read-only and bound at start. The
# benchmark tells none of them from noise in the static grade (bench/README.md has the figures).
#
# Control-flow protection is code that is ready for it, and a note in the object; the linker
# carries the note into the program only if every object in the link has one, and C libraries
# whose start files lack it (Debian 12's glibc and musl) leave the program unmarked, and so
# unprotected. The README's packagers' section says what hardening-check makes of each build.
#
# Options of a target come after the build's own flags on the command line, and would overrule a
# distribution's, so an option that those flags already set, to either side, is left to them.
# Static-pie and separate code segments are left out: bench/README.md gives what they cost.

include(CheckCXXCompilerFlag)
include(CheckCXXSourceCompiles)
include(CheckLinkerFlag)
include(CMakePushCheckState)

add_library(grade_hardening INTERFACE)

string(TOUPPER "${CMAKE_BUILD_TYPE}" grade_build_type)
set(grade_own_compile_flags "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${grade_build_type}}")
set(grade_own_link_flags "${CMAKE_EXE_LINKER_FLAGS} ${CMAKE_EXE_LINKER_FLAGS_${grade_build_type}}")

# grade_flags_probe(COMPILE|LINK VAR NAME FLAG...): whether the C++ compiler (COMPILE) or the C
# compiler's link (LINK) takes all the FLAGs without a word, as check_cxx_compiler_flag and
# check_linker_flag tell; CMakeFiles/CMakeError.log says why not, under NAME.
function(grade_flags_probe kind var name)
  cmake_push_check_state(RESET)
  set(CMAKE_REQUIRED_QUIET ON)
  unset(${name} CACHE)
  if(kind STREQUAL "COMPILE")
    check_cxx_compiler_flag("${ARGN}" ${name})
  else()
    check_linker_flag(C "${ARGN}" ${name})
  endif()
  set(${var} "${${name}}" PARENT_SCOPE)
  unset(${name} CACHE)
  cmake_pop_check_state()
endfunction()

# grade_flags_taken(COMPILE|LINK VAR FLAG...): VAR, the FLAGs that are taken, in their order.
# Probed afresh on every configure, as the link is. A probe costs a configure about a seventh of a
# second, most of it try_compile's own, and the checks configure nested builds afresh many times,
# so the FLAGs are probed together in one compile or link, and only where that fails are the two
# halves probed, and so on down to each flag alone, so that a compiler that lacks one flag still
# gets the others. Each flag's diagnostics are its own, and a compile given several says all that
# each would say alone, so flags pass together only where each would pass alone.
function(grade_flags_taken kind var)
  set(taken "")
  list(LENGTH ARGN count)
  if(count GREATER 0)
    list(JOIN ARGN "" joined)
    string(MAKE_C_IDENTIFIER "grade_takes${joined}" name)
    grade_flags_probe(${kind} together ${name} ${ARGN})
    if(together)
      set(taken ${ARGN})
    elseif(count GREATER 1)
      math(EXPR half "(${count} + 1) / 2")
      list(SUBLIST ARGN 0 ${half} first)
      list(SUBLIST ARGN ${half} -1 second)
      grade_flags_taken(${kind} first_taken ${first})
      grade_flags_taken(${kind} second_taken ${second})
      set(taken ${first_taken} ${second_taken})
    endif()
  endif()
  set(${var} "${taken}" PARENT_SCOPE)
endfunction()

# grade_harden(COMPILE|LINK FLAG SET_BY): FLAG to be tried on grade_hardening, unless the build's
# own flags match the regular expression SET_BY.
set(grade_hardening_compile "")
set(grade_hardening_link "")
function(grade_harden kind flag set_by)
  if(kind STREQUAL "COMPILE" AND NOT grade_own_compile_flags MATCHES "${set_by}")
    list(APPEND grade_hardening_compile ${flag})
    set(grade_hardening_compile "${grade_hardening_compile}" PARENT_SCOPE)
  elseif(kind STREQUAL "LINK" AND NOT grade_own_link_flags MATCHES "${set_by}")
    list(APPEND grade_hardening_link ${flag})
    set(grade_hardening_link "${grade_hardening_link}" PARENT_SCOPE)
  endif()
endfunction()

grade_harden(COMPILE -fstack-protector-strong "-f(no-)?stack-protector")
grade_harden(COMPILE -fstack-clash-protection "-f(no-)?stack-clash-protection")
grade_harden(COMPILE -fcf-protection "-f(no-)?cf-protection")
grade_harden(LINK -Wl,-z,relro "-z[ ,]*(no)?relro")
grade_harden(LINK -Wl,-z,now "-z[ ,]*(now|lazy)")

# The flags that build-paths.cmake and link.cmake try are probed here too, in the same compile and
# link: build-paths.cmake's where its option, ON unless set otherwise, maps the paths, and the
# static link's -z noseparate-code always. They read grade_takes_file_prefix_map and
# grade_takes_noseparate_code.
set(grade_file_prefix_map_probe "")
if(NOT DEFINED GRADE_MAP_BUILD_PATHS OR GRADE_MAP_BUILD_PATHS)
  set(grade_file_prefix_map_probe -ffile-prefix-map=/old=/new)
endif()
grade_flags_taken(COMPILE grade_compile_taken ${grade_hardening_compile}
  ${grade_file_prefix_map_probe})
grade_flags_taken(LINK grade_link_taken ${grade_hardening_link} -Wl,-z,noseparate-code)

set(grade_takes_file_prefix_map OFF)
if(grade_file_prefix_map_probe IN_LIST grade_compile_taken)
  set(grade_takes_file_prefix_map ON)
  list(REMOVE_ITEM grade_compile_taken ${grade_file_prefix_map_probe})
endif()
set(grade_takes_noseparate_code OFF)
if("-Wl,-z,noseparate-code" IN_LIST grade_link_taken)
  set(grade_takes_noseparate_code ON)
  list(REMOVE_ITEM grade_link_taken -Wl,-z,noseparate-code)
endif()
if(NOT grade_compile_taken STREQUAL "")
  target_compile_options(grade_hardening INTERFACE ${grade_compile_taken})
endif()
if(NOT grade_link_taken STREQUAL "")
  target_link_options(grade_hardening INTERFACE ${grade_link_taken})
endif()

# _FORTIFY_SOURCE does nothing without optimisation, and a second definition, from the build's own
# flags or the compiler's defaults, is warned of; the probe is compiled with the build's flags.
cmake_push_check_state(RESET)
set(CMAKE_REQUIRED_QUIET ON)
set(CMAKE_REQUIRED_FLAGS "${CMAKE_CXX_FLAGS_${grade_build_type}}")
unset(grade_fortify_wanted CACHE)
check_cxx_source_compiles("#if !defined __OPTIMIZE__ || defined _FORTIFY_SOURCE
#error not optimised, or fortified already
#endif
int main() { return 0; }" grade_fortify_wanted)
if(grade_fortify_wanted)
  target_compile_definitions(grade_hardening INTERFACE _FORTIFY_SOURCE=2)
endif()
unset(grade_fortify_wanted CACHE)
cmake_pop_check_state()
