# grade_warnings: the warnings every target of the project is built with, and with GRADE_WERROR,
# as errors.
add_library(grade_warnings INTERFACE)
target_compile_options(grade_warnings INTERFACE
  $<$<OR:$<COMPILE_LANG_AND_ID:C,GNU,Clang>,$<COMPILE_LANG_AND_ID:CXX,GNU,Clang>>:-Wall -Wextra
  -Wpedantic -Wconversion -Wcast-qual -Wformat=2 -Wundef -Wshadow
  $<$<BOOL:${GRADE_WERROR}>:-Werror>>
  $<$<COMPILE_LANG_AND_ID:CXX,GNU,Clang>:-Wold-style-cast>)
