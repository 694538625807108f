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

# grade_harden(COMPILE|LINK FLAG SET_BY): FLAG on grade_hardening where the compiler or the linker
# takes it, unless the build's own flags match the regular expression SET_BY. Probed afresh on
# every configure, as the link is.
function(grade_harden kind flag set_by)
  if((kind STREQUAL "COMPILE" AND grade_own_compile_flags MATCHES "${set_by}") OR
     (kind STREQUAL "LINK" AND grade_own_link_flags MATCHES "${set_by}"))
    return()
  endif()
  string(MAKE_C_IDENTIFIER "grade_takes${flag}" var)
  cmake_push_check_state(RESET)
  set(CMAKE_REQUIRED_QUIET ON)
  unset(${var} CACHE)
  if(kind STREQUAL "COMPILE")
    check_cxx_compiler_flag(${flag} ${var})
    if(${var})
      target_compile_options(grade_hardening INTERFACE ${flag})
    endif()
  else()
    check_linker_flag(C ${flag} ${var})
    if(${var})
      target_link_options(grade_hardening INTERFACE ${flag})
    endif()
  endif()
  unset(${var} CACHE)
  cmake_pop_check_state()
endfunction()

grade_harden(COMPILE -fstack-protector-strong "-f(no-)?stack-protector")
grade_harden(COMPILE -fstack-clash-protection "-f(no-)?stack-clash-protection")
grade_harden(COMPILE -fcf-protection "-f(no-)?cf-protection")
grade_harden(LINK -Wl,-z,relro "-z[ ,]*(no)?relro")
grade_harden(LINK -Wl,-z,now "-z[ ,]*(now|lazy)")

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
