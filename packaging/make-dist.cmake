# cmake -D GRADE_SOURCE_DIR=DIR -D GRADE_SPEC=FILE -D GRADE_DIST_NAME=NAME -D GRADE_OUTPUT=FILE
#   -P make-dist.cmake
# Writes the source release GRADE_OUTPUT, a gzipped tarball of NAME/ holding the project's source
# files, the RPM spec GRADE_SPEC as NAME/grade.spec, and NAME/MANIFEST.
#
# The files are those git tracks, in a clone. An unpacked release has no history, and is where its
# users build and edit, so "whatever lies in the tree" would take in their build directories too;
# instead the release carries the list it was made from, MANIFEST, and a release made from an
# unpacked one reads it, and comes out the same bytes. MANIFEST holds each file's mode as well,
# which unpacking by someone other than root, under their umask, does not keep.
#
# The archive's bytes depend on nothing but the files' contents: members sorted by name, owned by
# root, directories and the files git marks executable 0755 and every other file 0644, every time
# SOURCE_DATE_EPOCH or else the date of the newest changelog entry, and gzip with no name or time.
# The release itself is 0644 whatever the umask, as rpmbuild copies its mode into the source RPM.

foreach(required GRADE_SOURCE_DIR GRADE_SPEC GRADE_DIST_NAME GRADE_OUTPUT)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "make-dist.cmake needs -D ${required}=...")
  endif()
endforeach()
set(source ${GRADE_SOURCE_DIR})
set(manifest_name MANIFEST)
set(spec_name grade.spec)

include(${CMAKE_CURRENT_LIST_DIR}/archive.cmake)
grade_archive_epoch(epoch)

# --- which files, and which of them are executable ------------------------------------------------

set(files "")
if(EXISTS ${source}/.git)
  find_program(git git)
  if(NOT git)
    message(FATAL_ERROR "${source} is a git clone, and its file list comes from git, which is not "
      "installed (Debian: git)")
  endif()
  execute_process(COMMAND ${git} -c core.quotepath=off ls-files --stage
    WORKING_DIRECTORY ${source} OUTPUT_VARIABLE listing RESULT_VARIABLE status
    ERROR_VARIABLE error)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "git ls-files failed in ${source} (${status}): ${error}")
  endif()
  string(REGEX MATCHALL "[^\n]+" entries "${listing}")
  foreach(entry IN LISTS entries)
    if(NOT entry MATCHES "^([0-7]+) [0-9a-f]+ [0-3]\t(.+)$")
      message(FATAL_ERROR "git ls-files wrote a line this script cannot read: ${entry}")
    endif()
    set(path ${CMAKE_MATCH_2})
    if(CMAKE_MATCH_1 STREQUAL "100755")
      set(mode 0755)
    elseif(CMAKE_MATCH_1 STREQUAL "100644")
      set(mode 0644)
    else()
      # A symbolic link or a submodule would need handling of its own, and the project has none.
      message(FATAL_ERROR "${path} is neither a plain file nor an executable one to git "
        "(mode ${CMAKE_MATCH_1}); the source release holds only those")
    endif()
    list(APPEND files "${mode} ${path}")
  endforeach()
elseif(EXISTS ${source}/${manifest_name})
  file(STRINGS ${source}/${manifest_name} files)
else()
  message(FATAL_ERROR "${source} is neither a git clone nor an unpacked source release (it has no "
    ".git and no ${manifest_name}), so which of its files are the source is not known")
endif()
# In the byte order of the paths, as git lists them, so that a manifest edited by hand cannot
# change the order either.
set(paths "")
set(modes "")
foreach(entry IN LISTS files)
  string(REGEX REPLACE "^[^ ]* " "" path "${entry}")
  string(REGEX REPLACE " .*$" "" mode "${entry}")
  list(APPEND paths "${path}")
  list(APPEND modes "${mode}")
endforeach()
set(sorted ${paths})
list(SORT sorted)
set(files "")
foreach(path IN LISTS sorted)
  list(FIND paths "${path}" index)
  list(GET modes ${index} mode)
  list(APPEND files "${mode} ${path}")
endforeach()
list(REMOVE_DUPLICATES files)

# --- the release's tree, staged ---------------------------------------------------------------

get_filename_component(output_dir ${GRADE_OUTPUT} DIRECTORY)
set(work ${output_dir}/_dist/${GRADE_DIST_NAME})
file(REMOVE_RECURSE ${work})
set(top ${work}/${GRADE_DIST_NAME})
set(manifest "")
set(paths "")
foreach(entry IN LISTS files)
  # A name with a semicolon or bracket would split or join CMake's lists.
  if(entry MATCHES "]" OR NOT entry MATCHES "^(0755|0644) ([^;[]+)$")
    message(FATAL_ERROR "cannot put this file in the source release: ${entry}")
  endif()
  set(mode ${CMAKE_MATCH_1})
  set(path ${CMAKE_MATCH_2})
  if(path STREQUAL manifest_name OR path STREQUAL spec_name)
    message(FATAL_ERROR "${path} is made by the dist target, and must not be a source file")
  endif()
  if(NOT EXISTS ${source}/${path} OR IS_DIRECTORY ${source}/${path})
    message(FATAL_ERROR "${source}/${path} is in the file list, but is not a file")
  endif()
  get_filename_component(dir ${top}/${path} DIRECTORY)
  if(mode STREQUAL "0755")
    set(permissions ${executable_mode})
  else()
    set(permissions ${data_mode})
  endif()
  file(COPY ${source}/${path} DESTINATION ${dir} FILE_PERMISSIONS ${permissions})
  string(APPEND manifest "${entry}\n")
  list(APPEND paths ${path})
endforeach()
file(WRITE ${top}/${manifest_name} "${manifest}")
configure_file(${GRADE_SPEC} ${top}/${spec_name} COPYONLY)
file(CHMOD ${top}/${manifest_name} ${top}/${spec_name} PERMISSIONS ${data_mode})
file(GLOB_RECURSE dirs LIST_DIRECTORIES true ${top}/*)
foreach(dir IN LISTS dirs ITEMS ${top})
  if(IS_DIRECTORY ${dir})
    file(CHMOD ${dir} PERMISSIONS ${executable_mode})
  endif()
endforeach()

# --- the archive ----------------------------------------------------------------------------------

# Written beside the output and renamed onto it, so that a failure leaves no truncated release.
set(tar ${work}/${GRADE_DIST_NAME}.tar)
grade_tarball(${tar} ${work} ${GRADE_DIST_NAME} ${epoch})
file(RENAME ${tar}.gz ${GRADE_OUTPUT})
file(REMOVE_RECURSE ${output_dir}/_dist)
list(LENGTH paths count)
message(STATUS "grade: ${GRADE_OUTPUT}: ${count} source files, ${manifest_name} and ${spec_name}")
