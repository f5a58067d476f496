# Writing, black-box: forms, escaping, the cache across parent and child,
# round trips over generated input, very deep and very wide parsed trees.
kivxml_test(kivxml_write_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/form_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/escape_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cache_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/roundtrip_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/large_test.cpp)

# The writer's blocks, counted through the allocation hooks: white-box.
kivxml_test(kivxml_write_allocation_test WHITEBOX
  ${CMAKE_CURRENT_LIST_DIR}/allocation_test.cpp)

# The searches for special bytes, each way the build has: white-box.
kivxml_test(kivxml_write_escape_search_test WHITEBOX
  ${CMAKE_CURRENT_LIST_DIR}/escape_search_test.cpp)

# Sums of sizes that would wrap in 32 bits, over strings of nearly a billion
# bytes mapped from one small block: white-box.
kivxml_test(kivxml_write_size_sum_test WHITEBOX
  ${CMAKE_CURRENT_LIST_DIR}/size_sum_test.cpp)
