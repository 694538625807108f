# cmake -DGENERATORS=FILE -DOUTPUT=FILE -P errno-table.cmake
# Every error number the kernel's headers define, with its name, and what each C library's
# strerror says in the C locale of every number a system call can fail with, named or not, written
# to OUTPUT as the tables errors.cpp includes. The names come from <linux/errno.h> through the
# suite's compiler, as syscall-names.cmake takes the system calls', so that a new kernel's errors
# are tried as soon as its headers are installed. The words come from a small program built
# against each C library and run here, so that they are that library's own, whichever C library
# the suite itself is built with; a number the headers leave unnamed has words of each library's
# own making too ("Unknown error 300" in glibc's), which may change with its release. GENERATORS,
# written at configure, sets the suite's compiler (NAMES_COMPILER) and, for glibc and musl each,
# the compiler and options that build against it (GLIBC_CC, MUSL_CC), each a command joined by
# "|", or why there is none and what to install (GLIBC_MISSING, MUSL_MISSING).
foreach(required IN ITEMS GENERATORS OUTPUT)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "errno-table.cmake: ${required} is not set")
  endif()
endforeach()
include("${GENERATORS}")
string(REPLACE "|" ";" NAMES_COMPILER "${NAMES_COMPILER}")

get_filename_component(OUTPUT "${OUTPUT}" ABSOLUTE)
get_filename_component(directory "${OUTPUT}" DIRECTORY)
set(work "${directory}/errno-table")
file(MAKE_DIRECTORY "${work}")

# --- the names -----------------------------------------------------------------------------------

file(WRITE "${work}/names.h" "#include <linux/errno.h>\n")
execute_process(COMMAND ${NAMES_COMPILER} -dM -E -x c++ "${work}/names.h"
  OUTPUT_VARIABLE macros ERROR_VARIABLE problem RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  list(JOIN NAMES_COMPILER " " shown)
  message(FATAL_ERROR "${shown} could not list <linux/errno.h>'s macros: ${problem} "
    "(the kernel's headers: Debian: linux-libc-dev)")
endif()
# Aliases (EWOULDBLOCK, EDEADLOCK) are defined as another name, not a number, and so left out:
# each number is tried once, under its first name.
string(REGEX MATCHALL "#define E[A-Z0-9]+ [0-9]+" definitions "${macros}")
set(rows "")
set(numbers "")
foreach(definition IN LISTS definitions)
  string(REGEX REPLACE "#define (E[A-Z0-9]+) ([0-9]+)" "\\2;\\1" pair "${definition}")
  list(GET pair 0 number)
  list(GET pair 1 name)
  list(FIND numbers ${number} seen)
  if(seen EQUAL -1)
    list(APPEND numbers ${number})
    list(APPEND rows "{${number}, \"${name}\"},")
  endif()
endforeach()
list(LENGTH numbers count)
# Linux has defined well over a hundred errors on every machine since its first releases; far
# fewer means the headers are not the kernel's.
if(count LESS 100)
  message(FATAL_ERROR "<linux/errno.h> defined only ${count} errors; the kernel's headers "
    "(Debian: linux-libc-dev) are missing or not the compiler's")
endif()
list(SORT numbers COMPARE NATURAL)
list(SORT rows COMPARE NATURAL)
list(JOIN rows "\n" names)

# --- the words -----------------------------------------------------------------------------------

# The kernel's MAX_ERRNO (<linux/err.h>, which it keeps to itself): a system call's return from
# -4095 to -1 is an error, and a C library's wrapper sets errno to any such number as it stands.
set(max_errno 4095)
file(WRITE "${work}/words.c" "#include <stdio.h>
#include <string.h>
#if defined GRADE_WANT_GLIBC && !defined __GLIBC__
#error this compiler does not build against glibc
#elif defined GRADE_WANT_MUSL && (defined __GLIBC__ || defined __UCLIBC__)
#error this compiler does not build against musl
#endif
int main(void) {
  for (int number = 1; number <= ${max_errno}; ++number) {
    const unsigned char *c = (const unsigned char *)strerror(number);
    /* No words at all would leave nothing to hold grade to; the table is not made. */
    if (c == NULL || *c == 0) {
      fprintf(stderr, \"strerror(%d) gave no words\\n\", number);
      return 1;
    }
    printf(\"{%d, \\\"\", number);
    for (; *c != 0; ++c) {
      if (*c == '\"' || *c == '\\\\') {
        printf(\"\\\\%c\", *c);
      } else if (*c < 0x20 || *c > 0x7e) {
        printf(\"\\\\%03o\", *c);
      } else {
        putchar(*c);
      }
    }
    printf(\"\\\"},\\n\");
  }
  return fflush(stdout) != 0 || ferror(stdout);
}
")

# c_string(VAR TEXT): TEXT as a C string literal's contents, on one line.
function(c_string var text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  string(REGEX REPLACE "[\r\n\t]+" " " text "${text}")
  set(${var} "${text}" PARENT_SCOPE)
endfunction()

# words(LIBRARY MACRO): sets words_LIBRARY to the rows of its strerror, 1 to max_errno, and
# missing_LIBRARY to why there are none, empty where there are.
function(words library macro)
  string(TOUPPER "${library}" upper)
  string(REPLACE "|" ";" compiler "${${upper}_CC}")
  set(rows "")
  set(missing "")
  if(NOT compiler)
    set(missing "${${upper}_MISSING}")
  else()
    set(program "${work}/words-${library}")
    execute_process(COMMAND ${compiler} -D${macro} -o "${program}" "${work}/words.c"
      OUTPUT_VARIABLE built ERROR_VARIABLE problem RESULT_VARIABLE status TIMEOUT 120)
    if(NOT status EQUAL 0)
      string(REGEX MATCH "[^\n]*error[^\n]*" first "${problem}")
      list(JOIN compiler " " shown)
      string(CONCAT missing "${shown} could not build a program against ${library}: ${first} "
        "(${${upper}_MISSING})")
    else()
      execute_process(COMMAND "${program}" OUTPUT_VARIABLE rows ERROR_VARIABLE problem
        RESULT_VARIABLE status TIMEOUT 60)
      string(REGEX MATCHALL "\n" lines "\n${rows}")
      list(LENGTH lines got)
      math(EXPR got "${got} - 1")
      if(NOT status EQUAL 0 OR NOT got EQUAL max_errno)
        message(FATAL_ERROR "${program}, built against ${library}, gave ${got} of ${max_errno} "
          "errors' words (status ${status}): ${problem}")
      endif()
    endif()
  endif()
  c_string(missing "${missing}")
  set(words_${library} "${rows}" PARENT_SCOPE)
  set(missing_${library} "${missing}" PARENT_SCOPE)
endfunction()

words(glibc GRADE_WANT_GLIBC)
words(musl GRADE_WANT_MUSL)

set(table "// Made by errno-table.cmake: not to be edited.
constexpr int kMaxErrno = ${max_errno};
const ErrorName kNamed[] = {
${names}
};
const Wording kGlibc{\"${missing_glibc}\", {
${words_glibc}}};
const Wording kMusl{\"${missing_musl}\", {
${words_musl}}};
")
file(WRITE "${OUTPUT}" "${table}")
