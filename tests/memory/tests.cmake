# The memory layer, white-box: the page source's blocks and sets counted
# through the allocation hooks, trees that share frames freed on two
# threads, and the frame reserve and the spare block of the process.
set(KIVXML_MEMORY_DIR ${CMAKE_CURRENT_LIST_DIR})
find_package(Threads REQUIRED)
kivxml_test(kivxml_page_tests WHITEBOX
  SOURCES ${KIVXML_MEMORY_DIR}/page_source_test.cpp
  LIBS Threads::Threads)
kivxml_test(kivxml_reserve_tests WHITEBOX
  SOURCES ${KIVXML_MEMORY_DIR}/reserve_test.cpp
  LIBS Threads::Threads)
