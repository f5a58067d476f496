# The folders of src/ and the layers of src/memory/ include only downward
# (the map in src/README.md). Runs on the build machine.
add_test(NAME include_directions
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
          -P ${CMAKE_CURRENT_LIST_DIR}/check_includes.cmake)
