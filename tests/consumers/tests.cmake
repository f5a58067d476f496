# The consumer checks build and install kivXML anew, so they are not part of
# every test run: CI runs them through .ci/consumers.sh. Turn this on to have
# ctest run them too.
option(KIVXML_TEST_CONSUMERS "Let ctest run the install and consumer checks"
       OFF)
if(KIVXML_TEST_CONSUMERS AND NOT CMAKE_CROSSCOMPILING AND NOT WIN32)
  find_program(KIVXML_BASH bash REQUIRED)
  add_test(NAME consumers
           COMMAND ${KIVXML_BASH} ${CMAKE_CURRENT_LIST_DIR}/run.sh
                   --work ${CMAKE_CURRENT_BINARY_DIR}/consumers-work)
  set_tests_properties(consumers PROPERTIES
    ENVIRONMENT "CC=${CMAKE_C_COMPILER};CXX=${CMAKE_CXX_COMPILER}"
    TIMEOUT 900)
endif()
