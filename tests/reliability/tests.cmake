# Reliability: allocation failure at every point, extreme and hostile input.

# Replaces the global operator new and delete, so it is an executable of its
# own. A DLL's allocations cannot be redirected this way on Windows.
if(NOT WIN32)
  kivxml_test(reliability_alloc_failure_test
    ${CMAKE_CURRENT_LIST_DIR}/alloc_failure_test.cpp)
endif()

kivxml_test(reliability_input_test
  ${CMAKE_CURRENT_LIST_DIR}/extreme_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hostile_test.cpp)

# Threads apart; .ci/tsan.sh runs it under ThreadSanitizer.
find_package(Threads REQUIRED)
kivxml_test(reliability_threads_test
  ${CMAKE_CURRENT_LIST_DIR}/threads_test.cpp LIBS Threads::Threads)
