# The page check, run with a groff that configure found and that has gone since, fails saying so in
# words, rather than reporting warnings from a status that is no number.
include(${CMAKE_CURRENT_LIST_DIR}/../check-helpers.cmake)
fresh_directory(${GRADE_CHECK_DIR})
set(gone ${GRADE_CHECK_DIR}/removed/groff)
execute_process(COMMAND ${CMAKE_COMMAND} -DGRADE_SETTINGS=${GRADE_SETTINGS}
    -DGRADE_CHECK_DIR=${GRADE_CHECK_DIR}/page -DGRADE_PROGRAM=${GRADE_PROGRAM}
    -DTOOL_groff=${gone} -P ${CMAKE_CURRENT_LIST_DIR}/page.cmake
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REGEX REPLACE "[ \n]+" " " said "${out}${err}")
string(FIND "${said}" "groff is no longer installed: configure found it as ${gone}, which is gone"
  plain)
string(FIND "${said}" "(Debian: groff-base)" hint)
if(status EQUAL 0)
  message(SEND_ERROR "the page check passed without groff:\n${out}${err}")
elseif(plain EQUAL -1 OR hint EQUAL -1 OR said MATCHES "status")
  message(SEND_ERROR "the page check, without groff, did not say so plainly:\n${out}${err}")
endif()
message(STATUS "without groff, the page check says:\n${out}${err}")
