# Included by every script in tests/checks: this build's settings, written at configure by
# tests/CMakeLists.txt, the environment every process a check starts runs in, and the steps the
# checks share. A failed expectation is reported with message(SEND_ERROR), which lets the script go
# on to report the others and still makes it exit non-zero; a failed step stops it.

include(${GRADE_SETTINGS})
# run(), and the archives' epoch rule, which the checks hold the packages and the release to.
include(${PROJECT_SOURCE_DIR}/cmake/helpers.cmake)

if(GRADE_MISSING)
  message(FATAL_ERROR "this check needs ${GRADE_MISSING}")
endif()

# The program under test: another grade named by GRADE_TEST_PROGRAM, or this build's. Only the
# checks that run it read this; a nested build's test run must check what that build made, so the
# variable leaves the environment here.
set(GRADE_TESTED "$ENV{GRADE_TEST_PROGRAM}")
if(GRADE_TESTED STREQUAL "")
  set(GRADE_TESTED "${GRADE_PROGRAM}")
endif()
# A nested build takes its compilers, flags and options from settings.cmake, this build's, not from
# whoever runs the check: a distribution's flags (dpkg's -ffile-prefix-map for its own build path,
# say) and compilers reached this build when it was configured, and reach the nested builds from
# there. A make that runs ctest (make test, as distributions' tools run it) names its jobserver and
# the ARGS it hands ctest here, and a nested build or test run would take those up as its own.
foreach(variable IN ITEMS GRADE_TEST_PROGRAM CC CXX CPP CFLAGS CXXFLAGS CPPFLAGS LDFLAGS LDLIBS
                          CMAKE_GENERATOR CMAKE_BUILD_TYPE CMAKE_EXPORT_COMPILE_COMMANDS
                          CMAKE_TOOLCHAIN_FILE CTEST_PARALLEL_LEVEL ARGS MAKEFLAGS MFLAGS MAKELEVEL
                          MAKEOVERRIDES GNUMAKEFLAGS DEB_BUILD_OPTIONS)
  unset(ENV{${variable}})
endforeach()
# Nor may the caller's shell change a verdict: a translated message, another time zone, or
# POSIXLY_CORRECT, under which GNU tools (readelf under rpmlint, say) take options after a file
# name for more file names. The checks that vary the locale or the zone set their own.
foreach(variable IN ITEMS LANGUAGE LANG LC_CTYPE LC_NUMERIC LC_TIME LC_COLLATE LC_MONETARY
                          LC_MESSAGES LC_PAPER LC_NAME LC_ADDRESS LC_TELEPHONE LC_MEASUREMENT
                          LC_IDENTIFICATION TZ POSIXLY_CORRECT)
  unset(ENV{${variable}})
endforeach()
set(ENV{LC_ALL} C)
# Nested builds log every command and flag, and take the jobs ctest counted the check for, not as
# many as the caller's environment asks; rpmbuild takes its -j from RPM_BUILD_NCPUS.
set(ENV{VERBOSE} 1)
if(NOT GRADE_JOBS MATCHES "^[1-9][0-9]*$")
  set(GRADE_JOBS 1)
endif()
set(ENV{CMAKE_BUILD_PARALLEL_LEVEL} ${GRADE_JOBS})
set(ENV{RPM_BUILD_NCPUS} ${GRADE_JOBS})

# run_shown(COMMAND...): runs it with its output shown as it comes, for the long steps.
function(run_shown)
  list(JOIN ARGN " " command)
  message(STATUS "running: ${command}")
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${command} failed (${status})")
  endif()
endfunction()

# A configure with this build's generator, compilers, flags and options, for the checks whose
# nested build must make what this one makes; options after it may override them.
set(like_this_build ${CMAKE_COMMAND} -G ${GRADE_GENERATOR} ${GRADE_BUILD_OPTIONS})

# configure_like_this_build(SOURCE BUILD [OPTION...])
function(configure_like_this_build source build)
  run_shown(${like_this_build} -S ${source} -B ${build} ${ARGN})
endfunction()

# ctest_nested(BUILD [ARGS...]): runs the tests of the nested build BUILD that ARGS select, as
# many at once as the check has jobs.
function(ctest_nested build)
  run_shown(${CMAKE_CTEST_COMMAND} --test-dir ${build} --output-on-failure
    --parallel ${GRADE_JOBS} ${ARGN})
endfunction()

# expect_equal(WHAT ACTUAL EXPECTED)
function(expect_equal what actual expected)
  if(NOT "${actual}" STREQUAL "${expected}")
    message(SEND_ERROR "${what} is\n  '${actual}'\nnot\n  '${expected}'")
  endif()
endfunction()

# expect_report(WHAT PROGRAM): PROGRAM, run with this check's streams, writes the report line and
# exits 0, as an installed or packaged grade must.
function(expect_report what program)
  execute_process(COMMAND ${program} OUTPUT_VARIABLE out RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT out STREQUAL "${GRADE_LINE}\n")
    message(SEND_ERROR "${what} wrote '${out}' and ended with ${status}")
  endif()
endfunction()

# expect_page(WHAT TEXT): TEXT is a plain manual page of this version, as the build writes it.
function(expect_page what text)
  string(REGEX MATCH "^[^\n]*" header "${text}")
  if(NOT header MATCHES "^\\.TH GRADE 1 [^ ]+ \"grade ${PROJECT_VERSION}\" ")
    message(SEND_ERROR "${what} is not the plain page of version ${PROJECT_VERSION}: its first "
      "line is '${header}'")
  endif()
endfunction()

# fresh_directory(DIR): DIR, empty, whatever a failed earlier run left there, read-only or not.
function(fresh_directory dir)
  if(EXISTS ${dir})
    run(chmod -R u+w ${dir})
    file(REMOVE_RECURSE ${dir})
  endif()
  file(MAKE_DIRECTORY ${dir})
endfunction()

# built_package(VAR REGEX): the one package the last package run wrote whose name matches REGEX,
# as a path.
function(built_package var regex)
  if(NOT EXISTS ${CPACK_GRADE_BUILT_LIST})
    message(FATAL_ERROR "no list of built packages, ${CPACK_GRADE_BUILT_LIST}")
  endif()
  file(STRINGS ${CPACK_GRADE_BUILT_LIST} names REGEX "${regex}")
  list(LENGTH names count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "${CPACK_GRADE_BUILT_LIST} names ${count} packages matching ${regex}")
  endif()
  get_filename_component(dir ${CPACK_GRADE_BUILT_LIST} DIRECTORY)
  set(${var} ${dir}/${names} PARENT_SCOPE)
endfunction()

# linkage(VAR PROGRAM): static-musl, static-glibc or dynamic, as grade_linkage reads it from the
# program's ELF headers.
function(linkage var program)
  run(${GRADE_LINKAGE_TOOL} ${program})
  string(STRIP "${run_output}" linked)
  set(${var} "${linked}" PARENT_SCOPE)
endfunction()

# expect_stripped(WHAT PROGRAM): PROGRAM, as a package holds it, keeps neither its symbols nor the
# compiler's notes in .comment, which only take space on a user's disk.
function(expect_stripped what program)
  run(${TOOL_readelf} --section-headers --wide ${program})
  foreach(section IN ITEMS .symtab .comment)
    string(REPLACE "." "\\." pattern ${section})
    if(run_output MATCHES " ${pattern} ")
      message(SEND_ERROR "${what} keeps its ${section} section")
    endif()
  endforeach()
endfunction()

# plain_scratch(VAR NAME): a new, empty directory NAME.XXXXXX under TMPDIR, for a tool that cannot
# take the build's own path, which may hold spaces, letters beyond ASCII and "c++" as any path may:
# rpmbuild pastes paths into shell commands unquoted and its scripts take them for regular
# expressions, and lintian decodes a UTF-8 TMPDIR as Latin-1 and then finds nothing in its pool.
# Where TMPDIR's path holds any character but letters, digits, '/', '.', '_' and '-', it is made
# under /tmp instead. The caller removes it, whether its tool passes or fails.
function(plain_scratch var name)
  set(tmp "$ENV{TMPDIR}")
  if(NOT tmp MATCHES "^/[A-Za-z0-9/._-]*$")
    set(tmp /tmp)
  endif()
  run(mktemp -d "${tmp}/${name}.XXXXXX")
  string(STRIP "${run_output}" scratch)
  set(${var} ${scratch} PARENT_SCOPE)
endfunction()

# remove_scratch(DIR): DIR and all in it, read-only or not; a symbolic link in it goes, not what it
# points to.
function(remove_scratch dir)
  run(chmod -R u+w ${dir})
  file(REMOVE_RECURSE ${dir})
endfunction()

# rpmbuild_sealed(TOP TARBALL ARGS...): rpmbuild ARGS -ta TARBALL, under umask 077, as a careful
# packager's shell may have it, so that every mode the packages hold must be set, not inherited;
# what it made, and with --noclean its build, is then moved into TOP. rpmbuild runs in a
# plain_scratch() directory of its own, as a Fedora build runs under /builddir, which holds all the
# paths its tools are given: its _topdir, its build root, its _tmppath, where rpm writes its
# scripts for each stage (/var/tmp unless told), TMPDIR, where find-debuginfo makes its working
# directory with a mktemp that splits the path at a space and then writes at /, and a link to the
# tarball, whose path rpmbuild pastes into the shell command that takes the spec out. What
# rpmbuild wrote is shown, and left in rpmbuild_output.
function(rpmbuild_sealed top tarball)
  plain_scratch(scratch grade-rpmbuild)
  get_filename_component(tarball_name ${tarball} NAME)
  file(CREATE_LINK ${tarball} ${scratch}/${tarball_name} SYMBOLIC)
  set(rpm_tmp ${scratch}/tmp)
  file(MAKE_DIRECTORY ${rpm_tmp} ${scratch}/TMPDIR)
  list(JOIN ARGN " " command)
  string(APPEND command " -ta ${tarball}")
  message(STATUS "running under umask 077: rpmbuild ${command} (temporary files in ${rpm_tmp})")
  execute_process(COMMAND sh -c "umask 077 && exec \"$@\"" sh
    ${CMAKE_COMMAND} -E env TMPDIR=${scratch}/TMPDIR ${TOOL_rpmbuild}
    --define "_topdir ${scratch}/top" --define "_tmppath ${rpm_tmp}"
    --define "_buildrootdir ${scratch}/BUILDROOT" ${ARGN} -ta ${scratch}/${tarball_name}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  message(STATUS "rpmbuild wrote:\n${out}")
  set(rpmbuild_output "${out}" PARENT_SCOPE)
  file(GLOB left "${rpm_tmp}/*")
  file(GLOB made ${scratch}/top/*)
  set(moved 0)
  if(made)
    execute_process(COMMAND mv --target-directory=${top} ${made} RESULT_VARIABLE moved)
  endif()
  remove_scratch(${scratch})
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "rpmbuild ${command} failed (${status})")
  elseif(NOT moved EQUAL 0)
    message(FATAL_ERROR "what rpmbuild made could not be moved into ${top} (${moved})")
  endif()
  string(FIND "${out}" "Executing(%build): /bin/sh -e ${rpm_tmp}/rpm-tmp." at)
  if(at EQUAL -1)
    message(SEND_ERROR "rpmbuild ran its stages from elsewhere than ${rpm_tmp}")
  endif()
  # rpm removes each stage's script once it succeeds; one left behind is a stage that did not.
  if(left)
    message(SEND_ERROR "rpmbuild passed, but left ${left} behind")
  endif()
endfunction()
