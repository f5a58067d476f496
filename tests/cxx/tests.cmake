# The header-only C++ layer, used as an application would use it (with the
# fault library, where a port asks why a document was refused).
kivxml_test(cxx_layer_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/layer_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/lookup_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/io_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/arguments_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/numbers_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/porting_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/write_test.cpp
  LIBS kivXML::fault_cxx)

# The layer's header alone, under each language version it promises.
foreach(std 17 20)
  add_executable(cxx_header_alone_cxx${std} ${CMAKE_CURRENT_LIST_DIR}/header_alone.cpp)
  set_target_properties(cxx_header_alone_cxx${std} PROPERTIES
    CXX_STANDARD ${std} CXX_STANDARD_REQUIRED ON CXX_EXTENSIONS OFF)
  kivxml_warnings(cxx_header_alone_cxx${std})
  target_link_libraries(cxx_header_alone_cxx${std} PRIVATE kivXML)
  add_test(NAME cxx_header_alone_cxx${std} COMMAND cxx_header_alone_cxx${std})
endforeach()

# The layer's own memory running out: this program points the layer's
# allocation at a failing one, so it is a program of its own.
kivxml_test(cxx_layer_alloc_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/alloc_test.cpp)

# A walk over 200,000 children by the sibling steps: linear, so quick even
# under valgrind; the timeout only catches a step that searches the list.
kivxml_test(cxx_siblings_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/siblings_test.cpp
  TIMEOUT 30)
