# The program under test is linked as this build directory chose: static-musl, static-glibc or
# dynamic, as its ELF headers tell.
include(${CMAKE_CURRENT_LIST_DIR}/../check-helpers.cmake)
linkage(linked ${GRADE_TESTED})
if(NOT linked STREQUAL GRADE_LINKAGE)
  message(FATAL_ERROR "${GRADE_TESTED} is ${linked}, where this build directory chose "
    "${GRADE_LINKAGE}")
endif()
message(STATUS "${GRADE_TESTED} is ${linked}")
