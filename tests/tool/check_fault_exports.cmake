# The fault library's shared library exports exactly the functions its header
# declares, nothing of libstdc++, libexpat or its own internals.
#
#   cmake -DLIBRARY=libkivXMLfault.so -DNM=nm -DHEADER=kivxml_fault.h -P ...
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/Exports.cmake)
kivxml_header_exports(${HEADER} declared KIVXML_FAULT_CALL)
list(SORT declared)
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${out}")
set(exported "")
foreach(line IN LISTS lines)
  # Text, data and read-only symbols; the linker's own absolute ones aside.
  if(line MATCHES "^[0-9a-fA-F]+ [TtDdBbRrVWi] ([^ ]+)$")
    list(APPEND exported ${CMAKE_MATCH_1})
  endif()
endforeach()
list(SORT exported)
if(NOT declared)
  message(FATAL_ERROR "${HEADER} declares no function")
endif()
if(NOT exported STREQUAL declared)
  message(FATAL_ERROR "${LIBRARY} exports\n  ${exported}\nbut ${HEADER} declares\n  ${declared}")
endif()
message(STATUS "${LIBRARY} exports exactly: ${exported}")
