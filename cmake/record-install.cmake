# Run at the end of an install: records the files it put down and the DESTDIR they went under,
# which is what the uninstall target removes. A package build's install into CPack's staging
# directory is not recorded, so that it cannot take the place of the real install's record.
string(FIND "${CMAKE_INSTALL_PREFIX}/" "${grade_packaging_stage}" grade_in_stage)
if(NOT grade_in_stage EQUAL 0)
  list(JOIN CMAKE_INSTALL_MANIFEST_FILES "\n" grade_installed)
  file(WRITE ${grade_install_record} "DESTDIR=$ENV{DESTDIR}\n${grade_installed}\n")
endif()
