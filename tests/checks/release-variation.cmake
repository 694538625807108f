# The source release, unpacked under another umask, time zone, locale and, given GRADE_CLOCK,
# clock, so that its files have other modes and times, then configured and made again under the
# same settings, its spec and all: the same bytes as this build's release. That release and the
# packages made there beside it are 0644, to be published as they stand, whatever the umask.
#
# cmake -D GRADE_UMASK=077 -D GRADE_TZ=ZONE -D GRADE_LOCALE=LOCALE [-D GRADE_CLOCK=TIME] ...
# A LOCALE other than C's is made here with localedef, as no machine can be counted on to have it.
include(${CMAKE_CURRENT_LIST_DIR}/../check-helpers.cmake)

set(scratch ${GRADE_CHECK_DIR})
set(name ${GRADE_DIST_NAME})
set(source ${scratch}/${name})
set(build ${scratch}/build)
fresh_directory(${scratch})

set(locale_env LC_ALL=${GRADE_LOCALE})
if(NOT GRADE_LOCALE MATCHES "^(C|POSIX)(\\.|$)")
  if(NOT GRADE_LOCALE MATCHES "^([^.]+)\\.(.+)$")
    message(FATAL_ERROR "GRADE_LOCALE=${GRADE_LOCALE} is not LANGUAGE_TERRITORY.CHARSET")
  endif()
  set(locales ${scratch}/locales)
  file(MAKE_DIRECTORY ${locales})
  # localedef exits 1 on warnings it made the locale through all the same, so the proof decides:
  # the locale is in force, and names the first day of 1970 otherwise than C does.
  execute_process(COMMAND ${TOOL_localedef} -c -i ${CMAKE_MATCH_1} -f ${CMAKE_MATCH_2}
    ${locales}/${GRADE_LOCALE} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  list(APPEND locale_env LOCPATH=${locales})
  run(${CMAKE_COMMAND} -E env ${locale_env} date -u -d @0 +%a)
  string(STRIP "${run_output}" weekday)
  if(weekday STREQUAL "Thu")
    message(FATAL_ERROR "localedef could not make ${GRADE_LOCALE} in ${locales} (status "
      "${status}); its sources come with the locales package (Debian: locales):\n${out}")
  endif()
endif()

# Every step under the variation; sh sets the umask, which no CMake command can.
set(varied sh -c "umask ${GRADE_UMASK} && exec \"$@\"" sh ${CMAKE_COMMAND} -E env TZ=${GRADE_TZ}
  ${locale_env})
if(GRADE_CLOCK)
  list(APPEND varied ${TOOL_faketime} ${GRADE_CLOCK})
endif()
# Unpacked as someone other than root unpacks: modes under the umask, times of now.
run(${varied} tar --extract --gzip --touch --no-same-permissions --file=${GRADE_DIST_TARBALL}
  --directory=${scratch})

# The kernel, not the clock faketime fakes, stamps a file touched "now", so the times the files
# would have been written at are set for the clock.
if(GRADE_CLOCK)
  file(GLOB_RECURSE unpacked LIST_DIRECTORIES true ${source}/*)
  run(${varied} touch -d "${GRADE_CLOCK}" ${source} ${unpacked})
endif()

# The variation took: the licence's mode follows the umask, and its time the clock.
set(mode "")
set(archived 6 4 4)
foreach(position 0 1 2)
  string(SUBSTRING ${GRADE_UMASK} ${position} 1 masked)
  list(GET archived ${position} digit)
  math(EXPR digit "${digit} & ~${masked}")
  string(APPEND mode ${digit})
endforeach()
run(stat -c %a ${source}/LICENSE)
string(STRIP "${run_output}" actual_mode)
expect_equal("the unpacked LICENSE's mode" "${actual_mode}" "${mode}")
if(GRADE_CLOCK)
  run(date -u -d "${GRADE_CLOCK}" +%Y)
  string(STRIP "${run_output}" year)
  file(TIMESTAMP ${source}/LICENSE stamped %Y UTC)
  expect_equal("the unpacked LICENSE's year" "${stamped}" "${year}")
endif()

# Configured afresh, so that the spec, and whatever else configure writes into the release, is
# written under the variation too.
run_shown(${varied} ${like_this_build} -S ${source} -B ${build} -DBUILD_TESTING=OFF)
# What configure wrote is stamped as the sources are, at the clock's time: otherwise every input
# is newer than build.ninja or the Makefiles, and the build tool runs configure again, over and
# over (Ninja gives up and fails).
if(GRADE_CLOCK)
  file(GLOB_RECURSE configured LIST_DIRECTORIES true ${build}/*)
  run(${varied} touch -d "${GRADE_CLOCK}" ${build} ${configured})
endif()
run_shown(${varied} ${CMAKE_COMMAND} --build ${build} --target dist package)
set(made ${build}/${name}.tar.gz)
file(SHA256 ${made} made_sum)
file(SHA256 ${GRADE_DIST_TARBALL} expected_sum)
expect_equal("the sha256 of the release made again" "${made_sum}" "${expected_sum}")
file(STRINGS ${build}/packages.txt packages)
foreach(published IN LISTS packages ITEMS ${name}.tar.gz)
  run(stat -c %a ${build}/${published})
  string(STRIP "${run_output}" published_mode)
  expect_equal("the mode of ${published}, made under umask ${GRADE_UMASK}" "${published_mode}" 644)
endforeach()
run(chmod -R u+w ${scratch})
file(REMOVE_RECURSE ${scratch})
