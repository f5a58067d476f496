# Checks of the Windows DLL itself; the other suites run against it as well
# when the tests are cross-built and run under an emulator such as Wine.
if(NOT WIN32)
  return()
endif()

# The export and import tables, read from the built DLL with the toolchain's
# objdump; runs on the build machine.
if(NOT CMAKE_OBJDUMP)
  message(FATAL_ERROR "the export check needs the toolchain's objdump (CMAKE_OBJDUMP)")
endif()
add_test(NAME windows.dll_tables
  COMMAND ${CMAKE_COMMAND}
          -DDLL=$<TARGET_FILE:kivXML>
          -DOBJDUMP=${CMAKE_OBJDUMP}
          -DHEADER=${PROJECT_SOURCE_DIR}/include/kivxml.h
          -DDEF=${PROJECT_BINARY_DIR}/exports/kivXML.def
          -P ${CMAKE_CURRENT_LIST_DIR}/check_dll_tables.cmake)

# The same for the fault library's DLL, from its own header and .def.
add_test(NAME windows.fault_dll_tables
  COMMAND ${CMAKE_COMMAND}
          -DDLL=$<TARGET_FILE:kivXMLfault>
          -DOBJDUMP=${CMAKE_OBJDUMP}
          -DHEADER=${PROJECT_SOURCE_DIR}/include/kivxml_fault.h
          -DCALL=KIVXML_FAULT_CALL
          -DDEF=${PROJECT_SOURCE_DIR}/cmake/kivXMLfault.def
          -P ${CMAKE_CURRENT_LIST_DIR}/check_dll_tables.cmake)

# A host program that loads the DLL at run time, without its import library.
add_executable(windows_load_dll ${CMAKE_CURRENT_LIST_DIR}/load_dll.c)
kivxml_warnings(windows_load_dll)
# The handle types and KIVXML_CALL only: nothing is linked from kivXML. The
# table of names and ordinals is the generated kivxml_exports.h.
target_include_directories(windows_load_dll PRIVATE ${PROJECT_SOURCE_DIR}/include
                           ${PROJECT_BINARY_DIR}/exports)
add_dependencies(windows_load_dll kivXML)
add_test(NAME windows.load_dll COMMAND windows_load_dll)
# It looks for kivXML.dll beside itself, as a host program would.
set_tests_properties(windows.load_dll PROPERTIES
  WORKING_DIRECTORY $<TARGET_FILE_DIR:kivXML>)

# The address space a 32-bit program has again after a 200 MB tree is freed.
add_executable(windows_address_space ${CMAKE_CURRENT_LIST_DIR}/address_space.c)
kivxml_warnings(windows_address_space)
target_link_libraries(windows_address_space PRIVATE kivXML)
add_test(NAME windows.address_space COMMAND windows_address_space)
set_tests_properties(windows.address_space PROPERTIES TIMEOUT 600
  WORKING_DIRECTORY $<TARGET_FILE_DIR:kivXML>)
