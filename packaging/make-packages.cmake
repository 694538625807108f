# Run by CPack with the install staged under CPACK_TEMPORARY_DIRECTORY: makes the tarball and,
# where dpkg-deb is installed, the Debian package from it. Every input to the archives is fixed
# here, so that they are the same bytes whatever the build's path, time, umask, locale or file
# system: members sorted by name, owned by root, directories 0755, files 0644 or 0755, every time
# the same one, and compressed with no name or time of their own. The packages themselves are 0644
# whatever the umask, to be published as they stand.

set(stage ${CPACK_TEMPORARY_DIRECTORY})
set(work ${CPACK_TOPLEVEL_DIRECTORY}/grade-archives)
set(prefix ${CPACK_PACKAGING_INSTALL_PREFIX})
string(REGEX REPLACE "^/" "" prefix "${prefix}")

include(${CPACK_GRADE_ARCHIVE_SCRIPT})
grade_archive_epoch(epoch)
# dpkg-deb takes the ar members' time from here.
set(ENV{SOURCE_DATE_EPOCH} ${epoch})

# Modes and times by rule rather than as the build and its umask left them: only what is
# installed to the program directory is executable. The install holds no symbolic links, and chmod
# and touch would follow one to its target, so one is refused rather than archived wrongly.
function(normalise root)
  file(GLOB_RECURSE entries LIST_DIRECTORIES true ${root}/*)
  foreach(entry IN LISTS entries ITEMS ${root})
    if(IS_SYMLINK ${entry})
      message(FATAL_ERROR "${entry} is a symbolic link, which these archives do not handle")
    elseif(IS_DIRECTORY ${entry} OR entry MATCHES "/${CPACK_GRADE_BINDIR}/[^/]+$")
      file(CHMOD ${entry} PERMISSIONS ${executable_mode})
    else()
      file(CHMOD ${entry} PERMISSIONS ${data_mode})
    endif()
  endforeach()
  run(touch --date=@${epoch} ${root} ${entries})
endfunction()

file(REMOVE_RECURSE ${work})
file(REMOVE ${CPACK_GRADE_BUILT_LIST})
set(built "")

# The symbols, and the compiler's identification in .comment, are of no use to a user. Stripped
# with binutils' strip, which package.cmake chose.
if(NOT CPACK_GRADE_STRIP)
  message(FATAL_ERROR "strip was not found when the build was configured (Debian: binutils)")
endif()
run(${CPACK_GRADE_STRIP} --strip-all --remove-section=.comment
  ${stage}/${prefix}/${CPACK_GRADE_BINDIR}/grade)

# --- the tarball: the plain install, as cmake --install puts it down under the prefix ---------

set(top ${CPACK_PACKAGE_FILE_NAME})
file(COPY ${stage}/${prefix}/ DESTINATION ${work}/tar/${top})
normalise(${work}/tar/${top})
set(tarball ${work}/${CPACK_PACKAGE_FILE_NAME}.tar)
grade_tarball(${tarball} ${work}/tar ${top} ${epoch})
list(APPEND built ${tarball}.gz)

# --- the Debian package: the same install in Debian's layout ------------------------------------

set(static ON)
if(CPACK_GRADE_LINKAGE STREQUAL "dynamic")
  set(static OFF)
endif()
find_program(dpkg_deb dpkg-deb)
find_program(shlibdeps dpkg-shlibdeps)
set(no_deb "")
if(NOT dpkg_deb)
  set(no_deb "dpkg-deb is not installed (Debian: dpkg)")
elseif(NOT static AND NOT shlibdeps)
  string(CONCAT no_deb "a dynamic grade's dependencies are worked out by dpkg-shlibdeps, which is "
    "not installed (Debian: dpkg-dev)")
endif()

if(no_deb)
  message(STATUS "grade: only the tarball, no Debian package: ${no_deb}")
else()
  set(root ${work}/deb)
  file(COPY ${stage}/ DESTINATION ${root})
  set(usr ${root}/${prefix})
  gzip_file(${usr}/${CPACK_GRADE_MANDIR}/man1/grade.1)
  file(COPY ${CPACK_GRADE_COPYRIGHT} ${CPACK_GRADE_CHANGELOG}
    DESTINATION ${usr}/${CPACK_GRADE_DOCDIR})
  gzip_file(${usr}/${CPACK_GRADE_DOCDIR}/changelog)

  # A static grade depends on nothing, and says why lintian should not mind; a dynamic one
  # depends on what dpkg-shlibdeps finds it linked with.
  set(depends "")
  if(static)
    configure_file(${CPACK_GRADE_OVERRIDE} ${usr}/${CPACK_GRADE_DATADIR}/lintian/overrides/grade
      COPYONLY)
  else()
    # dpkg-shlibdeps insists on running in a source package, so it is given an empty one.
    file(MAKE_DIRECTORY ${work}/shlibdeps/debian)
    file(TOUCH ${work}/shlibdeps/debian/control)
    execute_process(COMMAND ${shlibdeps} -O ${usr}/${CPACK_GRADE_BINDIR}/grade
      WORKING_DIRECTORY ${work}/shlibdeps RESULT_VARIABLE status OUTPUT_VARIABLE out
      ERROR_VARIABLE error)
    if(NOT status EQUAL 0 OR NOT out MATCHES "shlibs:Depends=([^\n]+)")
      message(FATAL_ERROR "dpkg-shlibdeps failed (${status}): ${error}")
    endif()
    set(depends "Depends: ${CMAKE_MATCH_1}\n")
  endif()

  # Installed-Size as dpkg-gencontrol counts it: each file's size in KiB, rounded up, and one for
  # each directory, so that it does not depend on how a file system sizes its directories.
  file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE ${root} ${root}/*)
  list(SORT entries)
  set(size 0)
  set(md5sums "")
  foreach(entry IN LISTS entries)
    if(IS_DIRECTORY ${root}/${entry})
      math(EXPR size "${size} + 1")
    else()
      file(SIZE ${root}/${entry} bytes)
      math(EXPR size "${size} + (${bytes} + 1023) / 1024")
      file(MD5 ${root}/${entry} md5)
      string(APPEND md5sums "${md5}  ${entry}\n")
    endif()
  endforeach()

  execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE arch
    OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR arch STREQUAL "")
    message(FATAL_ERROR "dpkg --print-architecture failed (${status})")
  endif()

  # A control file's extended description has each of its lines indented by one space.
  string(REPLACE "\n" "\n " description " ${CPACK_PACKAGE_DESCRIPTION}")
  configure_file(${CPACK_GRADE_CONTROL_TEMPLATE} ${root}/DEBIAN/control @ONLY)
  file(WRITE ${root}/DEBIAN/md5sums "${md5sums}")
  normalise(${root})

  set(deb ${work}/${CPACK_PACKAGE_NAME}_${CPACK_PACKAGE_VERSION}_${arch}.deb)
  # gzip rather than dpkg-deb's default xz, whose output may depend on how many threads compress.
  run(${dpkg_deb} --root-owner-group -Zgzip -z9 --build ${root} ${deb})
  published(${deb})
  list(APPEND built ${deb})
endif()

set(CPACK_EXTERNAL_BUILT_PACKAGES ${built})
set(names "")
foreach(package IN LISTS built)
  get_filename_component(name ${package} NAME)
  string(APPEND names "${name}\n")
endforeach()
file(WRITE ${CPACK_GRADE_BUILT_LIST} "${names}")
