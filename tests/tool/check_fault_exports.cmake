# The fault library's shared library exports exactly the functions its header
# declares, nothing of libstdc++, libexpat or its own internals.
#
#   cmake -DLIBRARY=libkivXMLfault.so -DNM=nm -DHEADER=kivxml_fault.h -P ...
cmake_minimum_required(VERSION 3.20)
file(READ "${HEADER}" text)
string(REGEX MATCHALL "KIVXML_FAULT_CALL[ \t\r\n]+kiv[A-Za-z0-9_]+" decls "${text}")
set(declared "")
foreach(decl IN LISTS decls)
  string(REGEX REPLACE "^KIVXML_FAULT_CALL[ \t\r\n]+" "" name "${decl}")
  list(APPEND declared ${name})
endforeach()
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
