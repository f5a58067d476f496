# The memory layer, white-box: the page source's blocks and sets counted
# through the allocation hooks, trees that share frames freed on two
# threads, and the frame reserve and the spare block of the process; and
# the layer in real processes: forks, threads, the thread setting, unloading.
set(KIVXML_MEMORY_DIR ${CMAKE_CURRENT_LIST_DIR})
find_package(Threads REQUIRED)
kivxml_test(kivxml_page_tests WHITEBOX
  SOURCES ${KIVXML_MEMORY_DIR}/page_source_test.cpp
  LIBS Threads::Threads)
kivxml_test(kivxml_reserve_tests WHITEBOX
  SOURCES ${KIVXML_MEMORY_DIR}/reserve_test.cpp
  LIBS Threads::Threads)
# Forks, /proc/self/task and dlopen: Linux's.
if(WIN32)
  return()
endif()
kivxml_test(kivxml_process_tests WHITEBOX
  SOURCES ${KIVXML_MEMORY_DIR}/process_test.cpp
  LIBS Threads::Threads
  TIMEOUT 600)
# Run twice: with the default setting, and with KIVXML_THREADS=0.
add_executable(kivxml_thread_setting_tests
  ${KIVXML_MEMORY_DIR}/thread_setting_test.cpp ${KIVXML_TEST_SUPPORT_SOURCES})
kivxml_warnings(kivxml_thread_setting_tests)
target_include_directories(kivxml_thread_setting_tests PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/support)
target_link_libraries(kivxml_thread_setting_tests PRIVATE kivxml_objects
  GTest::gtest GTest::gtest_main)
gtest_discover_tests(kivxml_thread_setting_tests DISCOVERY_TIMEOUT 60
  DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT 120)
gtest_discover_tests(kivxml_thread_setting_tests DISCOVERY_TIMEOUT 60
  DISCOVERY_MODE PRE_TEST TEST_SUFFIX .threads_off
  PROPERTIES ENVIRONMENT KIVXML_THREADS=0 TIMEOUT 120)
# Loads the shared library by path: linking it would keep it loaded.
add_executable(kivxml_unload_tests ${KIVXML_MEMORY_DIR}/unload_test.cpp)
kivxml_warnings(kivxml_unload_tests)
target_compile_definitions(kivxml_unload_tests PRIVATE
  KIVXML_LIBRARY_PATH="$<TARGET_FILE:kivXML>")
target_link_libraries(kivxml_unload_tests PRIVATE ${CMAKE_DL_LIBS}
  GTest::gtest GTest::gtest_main)
add_dependencies(kivxml_unload_tests kivXML)
gtest_discover_tests(kivxml_unload_tests DISCOVERY_TIMEOUT 60
  DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT 600)
