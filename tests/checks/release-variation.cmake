# The source release, unpacked under another umask, time zone, locale and, given GRADE_CLOCK,
# clock, so that its files have other modes and times, and made again under the same settings:
# the same bytes as this build's release.
#
# cmake -D GRADE_UMASK=077 -D GRADE_TZ=ZONE -D GRADE_LOCALE=LOCALE [-D GRADE_CLOCK=TIME] ...
include(${CMAKE_CURRENT_LIST_DIR}/../check-helpers.cmake)

set(scratch ${GRADE_CHECK_DIR})
set(name ${GRADE_DIST_NAME})
set(source ${scratch}/${name})
fresh_directory(${scratch})

# Every step under the variation; sh sets the umask, which no CMake command can.
set(varied sh -c "umask ${GRADE_UMASK} && exec \"$@\"" sh ${CMAKE_COMMAND} -E env TZ=${GRADE_TZ}
  LC_ALL=${GRADE_LOCALE})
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

set(made ${scratch}/out/${name}.tar.gz)
file(MAKE_DIRECTORY ${scratch}/out)
run(${varied} ${CMAKE_COMMAND} -D GRADE_SOURCE_DIR=${source} -D GRADE_SPEC=${source}/grade.spec
  -D GRADE_DIST_NAME=${name} -D GRADE_OUTPUT=${made} -P ${source}/packaging/make-dist.cmake)
file(SHA256 ${made} made_sum)
file(SHA256 ${GRADE_DIST_TARBALL} expected_sum)
expect_equal("the sha256 of the release made again" "${made_sum}" "${expected_sum}")
run(chmod -R u+w ${scratch})
file(REMOVE_RECURSE ${scratch})
