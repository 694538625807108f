# What the scripts that write the project's archives share, the packages' (make-packages.cmake) and
# the source release's (make-dist.cmake): so that an archive's bytes depend on nothing but its
# files' contents, every input to it is fixed here.

# The two modes a member may have: directories and programs, and everything else.
set(executable_mode OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
  WORLD_EXECUTE)
set(data_mode OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# run() and grade_archive_epoch(), the time of every member.
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/helpers.cmake)

# gzip_file(FILE): FILE.gz in its place, with no name or time of its own.
function(gzip_file file)
  run(gzip -n -9 -f ${file})
endfunction()

# published(FILE): FILE readable by all, as a file to publish must be, whatever the umask it was
# written under.
function(published file)
  file(CHMOD ${file} PERMISSIONS ${data_mode})
endfunction()

# grade_tarball(TARBALL DIRECTORY TOP EPOCH): TARBALL.gz holding DIRECTORY/TOP, members sorted by
# name, owned by root and all of time EPOCH, and published().
function(grade_tarball tarball directory top epoch)
  run(${CMAKE_COMMAND} -E env LC_ALL=C tar --create --file=${tarball} --directory=${directory}
    --format=gnu --sort=name --mtime=@${epoch} --owner=0 --group=0 --numeric-owner ${top})
  gzip_file(${tarball})
  published(${tarball}.gz)
endfunction()
