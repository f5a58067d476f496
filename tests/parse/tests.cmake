# Parsing, black-box: documents to trees, failures and their cleanup, feeding
# in pieces, the handle's ownership rules, hostile input.
kivxml_test(kivxml_parse_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tree_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/failure_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/incremental_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/handle_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hostile_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/entity_test.cpp
  LIBS EXPAT::EXPAT)

# The lent document element changing hands, white-box so that pages can be
# forced from a parse's first block.
kivxml_test(kivxml_lent_root_tests WHITEBOX
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/lent_root_test.cpp)

# The open elements' text buffer handing out values, white-box so that its
# bound can be lowered.
kivxml_test(kivxml_value_buffer_tests WHITEBOX
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/value_buffer_test.cpp)

# kivXMLFromString's own pieces, white-box so that they can be made tiny.
kivxml_test(kivxml_string_pieces_tests WHITEBOX
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/string_pieces_test.cpp)
