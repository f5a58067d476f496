# The test `exports`: include/kivxml.h is the one hand-written list of the
# exported functions, and everything else follows it or is checked here.
#  - cmake/kivXML.ordinals lists each of them once, with the ordinals of a
#    list that only grew at its end (cmake/Exports.cmake reads it);
#  - each file below names every one of them and no other kiv function;
#  - the shared library exports exactly them (LIBRARY, read with NM).
# Each failure says what to add where.
#
#   cmake -DSOURCE_DIR=. -DBUILD_LIST=BUILD/exports/kivXML.ordinals
#         [-DLIBRARY=libkivXML.so -DNM=nm] -P check_exports.cmake
cmake_minimum_required(VERSION 3.20)
foreach(var SOURCE_DIR BUILD_LIST)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()
include(${SOURCE_DIR}/cmake/Exports.cmake)

# The files that must name every exported function, and what a new function
# needs in each. One line per file: "path relative to the tree|what to add".
set(users
  "src/api/exports.cpp|its shell: the null checks and the one call"
  "include/kivxml.hpp|its wrapper in the C++ layer"
  "tests/tree/header_c99.c|a pointer of its C type, called once"
  "fuzz/fuzz_calls.cpp|an operation that calls it and checks the model, appended to kOperations (so the seed corpus keeps its meaning)"
  "python/kivxml/_library_functions.py|its entry in the ctypes table FUNCTIONS"
  "tests/memory/page_source_test.cpp|a row of EveryExportKeepsAWholeTreeFreedWhole that calls it on a whole tree")

set(errors "")
macro(fail text)
  string(APPEND errors "  ${text}\n")
endmacro()

kivxml_header_exports(${SOURCE_DIR}/include/kivxml.h declared)
list(LENGTH declared count)

# ---- The ordinal list ---------------------------------------------------------
kivxml_read_ordinals(${SOURCE_DIR}/cmake/kivXML.ordinals listed versions)
kivxml_exports_not_in(declared listed new)
if(new)
  # The build has given them their ordinals already: say which.
  file(STRINGS ${BUILD_LIST} build_lines REGEX "^kiv")
  set(lines "")
  foreach(line IN LISTS build_lines)
    string(REGEX MATCH "^kiv[A-Za-z0-9_]+" name "${line}")
    if(name IN_LIST new)
      string(APPEND lines "\n      ${line}")
    endif()
  endforeach()
  if(NOT lines)
    set(lines "\n      (${new}: build again, and the configure step gives them ordinals)")
  endif()
  fail("cmake/kivXML.ordinals lacks functions that include/kivxml.h declares; append\n    these lines at its end (never sort them in):${lines}")
endif()
kivxml_exports_not_in(listed declared gone)
foreach(name IN LISTS gone)
  fail("cmake/kivXML.ordinals lists ${name}, which include/kivxml.h does not declare: a released function stays")
endforeach()

# ---- Files that use every function ----------------------------------------------
foreach(entry IN LISTS users)
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 path)
  list(GET entry 1 needs)
  file(READ ${SOURCE_DIR}/${path} text)
  string(REGEX MATCHALL "(^|[^A-Za-z0-9_])kiv[A-Z][A-Za-z0-9_]*" words "${text}")
  set(named "")
  foreach(word IN LISTS words)
    string(REGEX REPLACE "^[^k]" "" word "${word}")
    # The library's own name is no function.
    if(NOT word STREQUAL "kivXML" AND NOT word IN_LIST named)
      list(APPEND named ${word})
    endif()
  endforeach()
  kivxml_exports_not_in(declared named missing)
  foreach(name IN LISTS missing)
    fail("${path} does not use ${name}: add ${needs}")
  endforeach()
  kivxml_exports_not_in(named declared unknown)
  foreach(name IN LISTS unknown)
    fail("${path} names ${name}, which include/kivxml.h does not declare")
  endforeach()
endforeach()

# ---- The shared library ---------------------------------------------------------
if(DEFINED LIBRARY)
  execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
                  OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NM} -D --defined-only ${LIBRARY} failed: ${rc}")
  endif()
  string(REPLACE "\n" ";" dump_lines "${dump}")
  set(exported "")
  foreach(line IN LISTS dump_lines)
    if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] (.+)$")
      list(APPEND exported "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  get_filename_component(library_file ${LIBRARY} NAME)
  kivxml_exports_not_in(declared exported missing)
  foreach(name IN LISTS missing)
    fail("${library_file} does not export ${name}")
  endforeach()
  kivxml_exports_not_in(exported declared extra)
  foreach(name IN LISTS extra)
    fail("${library_file} exports ${name}, which is none of the header's functions")
  endforeach()
endif()

if(errors)
  message(FATAL_ERROR "The exported functions and their lists disagree:\n${errors}")
endif()
list(LENGTH users user_count)
set(library_text "")
if(DEFINED LIBRARY)
  set(library_text ", and ${library_file} exports exactly them")
endif()
message(STATUS "${count} exported functions: listed with their ordinals, used in all ${user_count} files${library_text}")
