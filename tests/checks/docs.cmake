# What the documents say that the build says too, where they cannot take it from the build: the
# line in README.md's example is the project's line (GRADE_LINE), and the packages they name are
# those packaging/tools.txt gives: README.md's apt-get line installs exactly the prerequisites, the
# RPM spec's BuildRequires are exactly the list's, and every "TOOL (Debian: PACKAGE)" hint in the
# documents and the build's own messages names the package the list gives for TOOL.
# IN_LIST and the rest of what the project is written with, as a script has no project() to set them.
cmake_policy(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/../check-helpers.cmake)
include(${PROJECT_SOURCE_DIR}/cmake/tools.cmake)
grade_read_tools()
set(source ${PROJECT_SOURCE_DIR})

# sorted(VAR ITEM...): the items, each once, sorted, as one string for a message.
function(sorted var)
  set(items ${ARGN})
  list(REMOVE_DUPLICATES items)
  list(SORT items)
  list(JOIN items " " items)
  set(${var} "${items}" PARENT_SCOPE)
endfunction()

# The packages the list gives every tool with ROLE, on Debian or Fedora (DISTRIBUTION).
function(packages_with var role distribution)
  set(packages "")
  foreach(what IN LISTS GRADE_TOOLS)
    grade_tool_id(id "${what}")
    if(role IN_LIST GRADE_TOOL_${id}_ROLES)
      list(APPEND packages ${GRADE_TOOL_${id}_${distribution}})
    endif()
  endforeach()
  set(${var} ${packages} PARENT_SCOPE)
endfunction()

# --- the line --------------------------------------------------------------------------------------

file(READ ${source}/README.md readme)
# The README's first fenced block is the example of what grade writes.
if(NOT readme MATCHES "\n```text\n([^`]*)```")
  message(SEND_ERROR "README.md shows no block of text, the line grade writes")
else()
  expect_equal("README.md's example of the line" "${CMAKE_MATCH_1}" "${GRADE_LINE}\n")
endif()

# --- the prerequisites ---------------------------------------------------------------------------

packages_with(prerequisites prerequisite DEBIAN)
sorted(expected ${prerequisites})
string(REGEX MATCHALL "apt-get install -y [^\n]+" installs "${readme}")
list(LENGTH installs count)
if(NOT count EQUAL 1)
  message(SEND_ERROR "README.md has ${count} apt-get install lines, not one for the prerequisites")
else()
  string(REGEX REPLACE "^apt-get install -y " "" installed "${installs}")
  string(REGEX MATCHALL "[^ ]+" installed "${installed}")
  sorted(installed ${installed})
  expect_equal("what README.md's apt-get line installs" "${installed}" "${expected}")
endif()

# --- the RPM spec's BuildRequires ----------------------------------------------------------------

packages_with(required buildrequires FEDORA)
sorted(expected ${required})
file(STRINGS ${source}/packaging/grade.spec.in lines REGEX "^BuildRequires:")
set(named "")
foreach(line IN LISTS lines)
  # One package a line, perhaps with a version it must be at least.
  if(NOT line MATCHES "^BuildRequires:[ \t]+([^ \t]+)([ \t]+>=[ \t]+[0-9.]+)?[ \t]*$")
    message(SEND_ERROR "the spec's '${line}' is not one package, perhaps with a version")
    continue()
  endif()
  list(APPEND named ${CMAKE_MATCH_1})
endforeach()
sorted(named ${named})
expect_equal("the spec's BuildRequires" "${named}" "${expected}")

# --- every hint that names a Debian package ------------------------------------------------------

set(debian_packages "")
foreach(what IN LISTS GRADE_TOOLS)
  grade_tool_id(id "${what}")
  list(APPEND debian_packages ${GRADE_TOOL_${id}_DEBIAN})
endforeach()
# The project's own files, read from its own directories only: a build directory inside the source
# tree holds unpacked releases that other checks make and remove while this one reads.
file(GLOB documents LIST_DIRECTORIES false RELATIVE ${source} ${source}/*.md
  ${source}/CMakeLists.txt)
foreach(dir IN ITEMS bench cmake packaging tests .ci)
  file(GLOB_RECURSE found LIST_DIRECTORIES false RELATIVE ${source} ${source}/${dir}/*)
  list(APPEND documents ${found})
endforeach()
list(FILTER documents INCLUDE REGEX
  "(\\.md|(^|/)CMakeLists\\.txt|^cmake/.*\\.cmake|^packaging/.*|^tests/.*\\.(cmake|cpp|h)|^\\.ci/.*)$")
# And none of a build directory made inside one of those.
file(RELATIVE_PATH binary ${source} ${PROJECT_BINARY_DIR})
set(own "")
foreach(document IN LISTS documents)
  string(FIND "${document}" "${binary}/" at)
  if(binary STREQUAL "" OR NOT at EQUAL 0)
    list(APPEND own ${document})
  endif()
endforeach()
set(documents ${own})
list(FILTER documents EXCLUDE REGEX "^packaging/tools\\.txt$")
set(hints 0)
foreach(document IN LISTS documents)
  file(READ ${source}/${document} text)
  # TOOL, perhaps in backquotes, then the package in parentheses, perhaps in backquotes too; a hint
  # written with a variable for its package is filled in from the list, and is left out here.
  string(REPLACE ";" "," text "${text}")
  string(REGEX MATCHALL "[^ \n(]*[ \n]*\\(Debian: *`?[a-z0-9.+-]+`?\\)" found "${text}")
  foreach(hint IN LISTS found)
    string(REGEX MATCH "^`?([^ \n`]*)`?[ \n]*\\(Debian: *`?([a-z0-9.+-]+)`?\\)$" parts "${hint}")
    set(what ${CMAKE_MATCH_1})
    set(package ${CMAKE_MATCH_2})
    math(EXPR hints "${hints} + 1")
    if(NOT package IN_LIST debian_packages)
      message(SEND_ERROR "${document}: '${hint}' names ${package}, which packaging/tools.txt "
        "does not list")
    elseif(what IN_LIST GRADE_TOOLS)
      grade_tool_id(id "${what}")
      if(NOT package STREQUAL GRADE_TOOL_${id}_DEBIAN)
        message(SEND_ERROR "${document}: '${hint}', where packaging/tools.txt gives "
          "${what} (Debian: ${GRADE_TOOL_${id}_DEBIAN})")
      endif()
    endif()
  endforeach()
endforeach()
if(hints EQUAL 0)
  message(SEND_ERROR "no hint names a Debian package in ${source}, which is not the project's")
endif()
message(STATUS "checked README.md's line, its prerequisites, the spec's BuildRequires and "
  "${hints} hints naming a Debian package")
