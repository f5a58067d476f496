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
