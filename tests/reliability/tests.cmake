# Reliability: allocation failure at every point, extreme and hostile input.

# Hooks the library's one allocation function, which only its objects reach:
# white-box, on every platform.
kivxml_test(reliability_alloc_failure_test WHITEBOX
  ${CMAKE_CURRENT_LIST_DIR}/alloc_failure_test.cpp)

kivxml_test(reliability_input_test
  ${CMAKE_CURRENT_LIST_DIR}/extreme_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hostile_test.cpp)

# Runs the process out of memory for real (on Linux in a child limited with
# RLIMIT_AS). The timeout only guards against a hang.
kivxml_test(reliability_exhaustion_test
  ${CMAKE_CURRENT_LIST_DIR}/exhaustion_test.cpp
  TIMEOUT 900)
