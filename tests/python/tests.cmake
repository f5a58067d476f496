# The ctypes module in examples/python against the built library, with
# Python's standard library alone. Run twice: as it is, and with every block
# of memory above 4 GiB (MALLOC_MMAP_THRESHOLD_=0), where a handle cut to a
# C int by a missing result type crashes instead of passing by luck. Not in a
# cross build (no Python for the target), and not under the sanitizers,
# whose runtime would have to be loaded into Python first.
if(CMAKE_CROSSCOMPILING OR KIVXML_SANITIZE)
  return()
endif()
# Debian's python3 first, before any other one on the PATH.
find_program(KIVXML_PYTHON3 NAMES python3 HINTS /usr/bin)
if(NOT KIVXML_PYTHON3)
  message(STATUS "python3 not found: the Python module's test is left out")
  return()
endif()
foreach(variant plain mmap)
  add_test(NAME python_module_${variant}
           COMMAND ${KIVXML_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/test_kivxml.py)
  set(env "KIVXML_LIBRARY=$<TARGET_FILE:kivXML>" "PYTHONDONTWRITEBYTECODE=1")
  if(variant STREQUAL mmap)
    list(APPEND env "MALLOC_MMAP_THRESHOLD_=0")
  endif()
  set_tests_properties(python_module_${variant} PROPERTIES
                       ENVIRONMENT "${env}" TIMEOUT 300)
endforeach()
