# cmake -DCOMPILER=CXX -DOUTPUT=FILE -P syscall-names.cmake
# The system call names of the machine the suite is built for, as the compiler's own headers
# define them, written to FILE as rows of {number, "name"}: the table is the headers' own, so it
# holds every call the kernel headers know, and never a copy that lags behind them.
foreach(required IN ITEMS COMPILER OUTPUT)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "syscall-names.cmake: ${required} is not set")
  endif()
endforeach()

get_filename_component(directory "${OUTPUT}" DIRECTORY)
set(source "${directory}/syscall-names-source.h")
file(WRITE "${source}" "#include <sys/syscall.h>\n")
execute_process(COMMAND ${COMPILER} -dM -E -x c++ "${source}"
  OUTPUT_VARIABLE macros ERROR_VARIABLE problem RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${COMPILER} could not list <sys/syscall.h>'s macros: ${problem}")
endif()

string(REGEX MATCHALL "#define __NR_[a-z0-9_]+ [0-9]+" definitions "${macros}")
set(rows "")
foreach(definition IN LISTS definitions)
  string(REGEX REPLACE "#define __NR_([a-z0-9_]+) ([0-9]+)" "{\\2, \"\\1\"}," row "${definition}")
  list(APPEND rows "${row}")
endforeach()
list(LENGTH rows count)
# Linux has well over 300 system calls on every machine it runs on; far fewer means the headers
# were not the kernel's.
if(count LESS 300)
  message(FATAL_ERROR "<sys/syscall.h> defined only ${count} __NR_ macros; the kernel's headers "
    "(Debian: linux-libc-dev) are missing or not the compiler's")
endif()
list(SORT rows COMPARE NATURAL)
list(JOIN rows "\n" rows)
file(WRITE "${OUTPUT}" "${rows}\n")
