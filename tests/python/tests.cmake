# The Python package in python/ against the built libraries, with Python's
# standard library alone. From the source folder twice: as it is, and with
# every block of memory above 4 GiB (MALLOC_MMAP_THRESHOLD_=0), where a
# handle cut to a C int by a missing result type crashes instead of passing
# by luck. Then installed by pip (install_test.py), carrying the libraries.
# Not in a cross build (no Python for the target), and not under the
# sanitizers, whose runtime would have to be loaded into Python first.
if(CMAKE_CROSSCOMPILING OR KIVXML_SANITIZE)
  return()
endif()
# Debian's python3 first, before any other one on the PATH.
find_program(KIVXML_PYTHON3 NAMES python3 HINTS /usr/bin)
if(NOT KIVXML_PYTHON3)
  message(STATUS "python3 not found: the Python package's tests are left out")
  return()
endif()
foreach(variant plain mmap)
  add_test(NAME python_module_${variant}
           COMMAND ${KIVXML_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/test_kivxml.py)
  set(env "KIVXML_LIBRARY=$<TARGET_FILE:kivXML>"
          "KIVXML_FAULT_LIBRARY=$<TARGET_FILE:kivXMLfault>"
          "PYTHONDONTWRITEBYTECODE=1")
  if(variant STREQUAL mmap)
    list(APPEND env "MALLOC_MMAP_THRESHOLD_=0")
  endif()
  set_tests_properties(python_module_${variant} PROPERTIES
                       ENVIRONMENT "${env}" TIMEOUT 300)
endforeach()
# pip and setuptools come from Debian (python3-pip, python3-setuptools);
# without them the install is left out, said so at configure time.
execute_process(COMMAND ${KIVXML_PYTHON3} -c "import setuptools, pip"
                RESULT_VARIABLE _kivxml_no_pip OUTPUT_QUIET ERROR_QUIET)
if(_kivxml_no_pip)
  message(STATUS "python3 has no pip or setuptools: the Python package's "
                 "install test is left out (apt-get install python3-pip "
                 "python3-setuptools)")
  return()
endif()
add_test(NAME python_package_installed
         COMMAND ${KIVXML_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/install_test.py
                 $<TARGET_FILE:kivXML> $<TARGET_FILE:kivXMLfault>)
set_tests_properties(python_package_installed PROPERTIES
                     ENVIRONMENT "PYTHONDONTWRITEBYTECODE=1" TIMEOUT 300)
