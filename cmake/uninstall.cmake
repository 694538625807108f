# The uninstall target: removes what the last install from this build directory put down, under
# the DESTDIR it used. The record is written by an install rule of its own, which must come after
# every other, so that it sees all they installed.
set(GRADE_INSTALL_RECORD ${PROJECT_BINARY_DIR}/install_record.txt)
install(CODE "set(grade_install_record [[${GRADE_INSTALL_RECORD}]])
set(grade_packaging_stage [[${PROJECT_BINARY_DIR}/_CPack_Packages/]])")
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/record-install.cmake)
add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -D RECORD=${GRADE_INSTALL_RECORD}
    -P ${CMAKE_CURRENT_LIST_DIR}/remove-installed.cmake
  VERBATIM)
