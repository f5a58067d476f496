# Element tree: black-box tests through the exported functions.
set(KIVXML_TREE_DIR ${CMAKE_CURRENT_LIST_DIR})

kivxml_test(kivxml_tree_tests
  SOURCES
    ${KIVXML_TREE_DIR}/interface_test.cpp
    ${KIVXML_TREE_DIR}/tag_test.cpp
    ${KIVXML_TREE_DIR}/child_list_test.cpp
    ${KIVXML_TREE_DIR}/attr_list_test.cpp
    ${KIVXML_TREE_DIR}/clone_test.cpp
    ${KIVXML_TREE_DIR}/cache_test.cpp
    ${KIVXML_TREE_DIR}/depth_test.cpp)

# The public header from strict C99 and from strict C++98.
set(KIVXML_HEADER_STRICT -pedantic-errors -Wall -Wextra)
if(KIVXML_WERROR)
  list(APPEND KIVXML_HEADER_STRICT -Werror)
endif()

add_executable(kivxml_header_c99 ${KIVXML_TREE_DIR}/header_c99.c)
set_target_properties(kivxml_header_c99 PROPERTIES
  C_STANDARD 99 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
target_compile_options(kivxml_header_c99 PRIVATE ${KIVXML_HEADER_STRICT})
target_link_libraries(kivxml_header_c99 PRIVATE kivXML)
add_test(NAME kivxml_header_c99 COMMAND kivxml_header_c99)

add_executable(kivxml_header_cxx98 ${KIVXML_TREE_DIR}/header_cxx98.cpp)
set_target_properties(kivxml_header_cxx98 PROPERTIES
  CXX_STANDARD 98 CXX_STANDARD_REQUIRED ON CXX_EXTENSIONS OFF)
target_compile_options(kivxml_header_cxx98 PRIVATE ${KIVXML_HEADER_STRICT})
target_link_libraries(kivxml_header_cxx98 PRIVATE kivXML)
add_test(NAME kivxml_header_cxx98 COMMAND kivxml_header_cxx98)

# The array under the lists, white-box: edits at both ends against a vector.
kivxml_test(kivxml_compact_array_tests WHITEBOX
  SOURCES ${KIVXML_TREE_DIR}/compact_array_test.cpp)

# The table of the records' rare parts, white-box.
kivxml_test(kivxml_extras_table_tests WHITEBOX
  SOURCES ${KIVXML_TREE_DIR}/extras_table_test.cpp)

# The name index of wide attribute lists against names made to collide:
# white-box.
kivxml_test(kivxml_attr_index_tests WHITEBOX
  ${CMAKE_CURRENT_LIST_DIR}/attr_index_test.cpp)
