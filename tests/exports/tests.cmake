# The exported functions against their one list, the declarations in
# include/kivxml.h: the ordinal list, every file that must use each of them,
# and (not on Windows, where windows.dll_tables reads the DLL) the symbols
# the shared library exports. Runs on the build machine.
set(KIVXML_EXPORTS_CHECK
  -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
  -DBUILD_LIST=${PROJECT_BINARY_DIR}/exports/kivXML.ordinals)
if(NOT WIN32)
  if(NOT CMAKE_NM)
    message(FATAL_ERROR "the export check needs nm (CMAKE_NM)")
  endif()
  list(APPEND KIVXML_EXPORTS_CHECK -DLIBRARY=$<TARGET_FILE:kivXML> -DNM=${CMAKE_NM})
endif()
add_test(NAME exports
  COMMAND ${CMAKE_COMMAND} ${KIVXML_EXPORTS_CHECK}
          -P ${CMAKE_CURRENT_LIST_DIR}/check_exports.cmake)
