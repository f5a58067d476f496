# The header-only C++ layer, used as an application would use it.
kivxml_test(cxx_layer_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/layer_test.cpp)
