# The distcheck: the source release, unpacked and made read-only, builds out of its tree, tests and
# all, runs its tests, installs under a DESTDIR and uninstalls leaving no file, and makes the same
# packages and the same release, byte for byte, as this build made from the clone.
#
# Being root lets a build write to a read-only tree, so the tree is also compared, file by file,
# before and after: a write into it fails the check either way.
include(${CMAKE_CURRENT_LIST_DIR}/../check-helpers.cmake)

set(scratch ${GRADE_CHECK_DIR})
set(name ${GRADE_DIST_NAME})
set(source ${scratch}/${name})
set(build ${scratch}/build)
set(stage ${scratch}/stage)
fresh_directory(${scratch})
run(tar --extract --gzip --file=${GRADE_DIST_TARBALL} --directory=${scratch})

function(snapshot var)
  file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE ${source} ${source}/*)
  list(SORT entries)
  set(listing "")
  foreach(entry IN LISTS entries)
    if(IS_DIRECTORY ${source}/${entry})
      string(APPEND listing "${entry}/\n")
    else()
      file(SHA256 ${source}/${entry} sum)
      string(APPEND listing "${sum} ${entry}\n")
    endif()
  endforeach()
  set(${var} "${listing}" PARENT_SCOPE)
endfunction()
snapshot(before)
run(chmod -R a-w ${source})

configure_like_this_build(${source} ${build})
run_shown(${CMAKE_COMMAND} --build ${build})
# The program's own tests as a distribution's test step runs them, but for the behaviour cases:
# those this build has run on the same program, as the packages below prove byte for byte, and
# they read no file of the source. Listing them runs the release's suite all the same, and a
# suite that lists no case fails here. The checks of the build, the install and the packages are
# this build's own, on the same source; the install is checked below.
ctest_nested(${build} --timeout 600 -L distribution -LE behaviour)
run(${CMAKE_CTEST_COMMAND} --test-dir ${build} --show-only -L behaviour)
if(NOT run_output MATCHES "\nTotal Tests: [1-9]")
  message(SEND_ERROR "the release's suite lists no behaviour case:\n${run_output}")
endif()

run_shown(${CMAKE_COMMAND} -E env DESTDIR=${stage} ${CMAKE_COMMAND} --install ${build})
file(GLOB_RECURSE installed RELATIVE ${stage} ${stage}/*)
list(SORT installed)
file(STRINGS ${build}/CMakeCache.txt prefix REGEX "^CMAKE_INSTALL_PREFIX:")
string(REGEX REPLACE "^[^=]*=/" "" prefix "${prefix}")
expect_equal("what the install put down" "${installed}"
  "${prefix}/bin/grade;${prefix}/share/man/man1/grade.1")
run_shown(${CMAKE_COMMAND} -E env DESTDIR=${stage} ${CMAKE_COMMAND} --build ${build}
  --target uninstall)
file(GLOB_RECURSE left RELATIVE ${stage} ${stage}/*)
expect_equal("what the uninstall left" "${left}" "")

run_shown(${CMAKE_COMMAND} --build ${build} --target package)
run_shown(${CMAKE_COMMAND} --build ${build} --target dist)

function(expect_same_bytes what made expected)
  if(NOT EXISTS ${made})
    message(SEND_ERROR "the release made no ${what}, ${made}")
    return()
  endif()
  file(SHA256 ${made} made_sum)
  file(SHA256 ${expected} expected_sum)
  if(made_sum STREQUAL expected_sum)
    message(STATUS "same bytes (sha256 ${made_sum}): ${what}")
  else()
    message(SEND_ERROR "${what} from the release differs from the clone's: ${made} has sha256 "
      "${made_sum}, ${expected} has ${expected_sum}")
  endif()
endfunction()

get_filename_component(dist_name ${GRADE_DIST_TARBALL} NAME)
expect_same_bytes("the source release ${dist_name}" ${build}/${dist_name} ${GRADE_DIST_TARBALL})
file(STRINGS ${CPACK_GRADE_BUILT_LIST} clone_packages)
file(STRINGS ${build}/packages.txt release_packages)
expect_equal("the packages the release made" "${release_packages}" "${clone_packages}")
get_filename_component(clone_build ${CPACK_GRADE_BUILT_LIST} DIRECTORY)
foreach(package IN LISTS clone_packages)
  expect_same_bytes("the package ${package}" ${build}/${package} ${clone_build}/${package})
endforeach()

snapshot(after)
expect_equal("the unpacked release after the build" "${after}" "${before}")
run(chmod -R u+w ${source})
