# A dynamic grade's memory and limits follow the machine: the dynamic loader maps its whole cache
# of installed libraries, /etc/ld.so.cache, so that a workstation with many libraries gives every
# dynamic program a larger address space than a minimal system. Here a cache of at least 100 KiB,
# and 64 KiB more than the machine's own, made with ldconfig over the system's directories and
# scratch libraries under a long path, is bound over the real one in a private mount namespace; there the reference is measured again,
# must need more address space than it does under the real cache, and the suite's rows that run at
# the limits, and the runs whose memory every run is held to, must pass at the figures measured
# there.
include(${CMAKE_CURRENT_LIST_DIR}/../check-helpers.cmake)
fresh_directory(${GRADE_CHECK_DIR})

# Scratch libraries, each its own soname, under a path of some 3,000 bytes: the cache holds every
# library's whole path, so that 40 of them make more than 100 KiB.
set(long ${GRADE_CHECK_DIR})
foreach(i RANGE 1 12)
  string(APPEND long "/a-directory-of-scratch-libraries-only-to-make-the-loader-cache-large-${i}"
    "-padded-out-to-make-each-of-its-paths-long-enough-for-the-purpose-of-this-check-xxxxxxxxxxxx"
    "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx")
endforeach()
file(MAKE_DIRECTORY ${long})
file(WRITE ${GRADE_CHECK_DIR}/scratch.c "int grade_scratch(void) { return 0; }\n")
run(${TOOL_cc} -c -fPIC -o ${GRADE_CHECK_DIR}/scratch.o ${GRADE_CHECK_DIR}/scratch.c)

# The system's own directories as its configuration names them, and the scratch one. -X leaves the
# directories' links as they are: only the cache file is written. A machine whose own cache is
# large already is given more scratch libraries, 40 at a time, until the cache made is larger than
# its own by 64 KiB at least, so that the comparison below means something there too.
set(cache ${GRADE_CHECK_DIR}/ld.so.cache)
file(SIZE /etc/ld.so.cache real_size)
math(EXPR wanted "${real_size} + 65536")
if(wanted LESS 102400)
  set(wanted 102400)
endif()
set(libraries 0)
set(size 0)
while(size LESS wanted AND libraries LESS 4000)
  math(EXPR first "${libraries} + 1")
  math(EXPR libraries "${libraries} + 40")
  foreach(i RANGE ${first} ${libraries})
    set(name libgrade-scratch-${i}.so.1)
    run(${TOOL_cc} -shared -nostdlib -Wl,-soname,${name} -o ${long}/${name}
      ${GRADE_CHECK_DIR}/scratch.o)
  endforeach()
  run(${TOOL_ldconfig} -X -C ${cache} -f /etc/ld.so.conf ${long})
  file(SIZE ${cache} size)
endwhile()
message(STATUS "the cache made is ${size} bytes, with ${libraries} scratch libraries; the "
  "system's is ${real_size}")
if(size LESS wanted)
  message(FATAL_ERROR "the cache made, ${cache}, is ${size} bytes, short of ${wanted}")
endif()

# The figures under the system's own cache, then, in the namespace, under the large one.
set(outside ${GRADE_CHECK_DIR}/figures-outside.txt)
set(inside ${GRADE_CHECK_DIR}/figures-inside.txt)
run(${GRADE_FIGURES_TOOL} ${outside})
set(unshare ${TOOL_unshare} --mount --propagation private)
execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT uid STREQUAL "0")
  list(INSERT unshare 1 --map-root-user)
endif()
# Rows whose every run has its memory held, those at hostile limits and those at its needs.
set(rows "Sinks/*:Inputs/*:Limits/*")
execute_process(COMMAND ${unshare} -- sh -c [=[
    set -e
    mount --bind "$1" /etc/ld.so.cache
    test "$(wc -c < /etc/ld.so.cache)" -eq "$2"
    "$3" "$4"
    GRADE_TEST_FIGURES="$4" exec "$5" --gtest_filter="$6" --gtest_brief=1
  ]=] sh ${cache} ${size} ${GRADE_FIGURES_TOOL} ${inside} ${GRADE_TESTS} ${rows}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the rows failed under a cache of ${size} bytes (${status})")
endif()

file(STRINGS ${outside} outside_figures REGEX "^address_space_kib ")
file(STRINGS ${inside} inside_figures REGEX "^address_space_kib ")
string(REPLACE "address_space_kib " "" outside_kib "${outside_figures}")
string(REPLACE "address_space_kib " "" inside_kib "${inside_figures}")
message(STATUS "the reference needs ${outside_kib} KiB of address space under the system's cache "
  "and ${inside_kib} KiB under the large one")
if(NOT inside_kib GREATER outside_kib)
  message(SEND_ERROR "the reference needs no more address space under a cache of ${size} bytes "
    "(${inside_kib} KiB) than under the system's of ${real_size} (${outside_kib} KiB): the "
    "large cache was not in effect")
endif()
