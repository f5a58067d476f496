# The test `include_directions`: every #include "..." in src/ runs down the
# map of src/README.md, never back up.
#  - a folder includes its own files and those of the folders it may use;
#  - inside memory/ each file has a layer, and includes only files of lower
#    layers (and its own header);
#  - the fault library (locate/) uses two headers of parse/ and nothing
#    else of the library's folders.
# Headers outside src/ (include/, the system's, libexpat's) are not checked.
#
#   cmake -DSOURCE_DIR=. -P check_includes.cmake
cmake_minimum_required(VERSION 3.20)
if(NOT DEFINED SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()

# What each folder may use besides itself: the map of src/README.md.
set(uses_api parse write tree common memory)
set(uses_parse tree common memory)
set(uses_write tree common memory)
set(uses_tree common memory)
set(uses_common memory)
set(uses_memory "")
set(uses_locate "")
set(locate_may parse/entity_rule.h parse/first_byte_hold.h)

# The layers of memory/, lowest first; a file is in the layer of its name
# without extension.
set(memory_layers
  "spin_lock poison trim_hook"  # tools and the one hook up to the trimmer
  "large_spare block_cache"     # the blocks kept beside Allocate and Free
  "memory"                      # Allocate and Free, the system's pages
  "frame_pool"                  # frames and their reserve
  "page_source"                 # blocks carved from frames
  "reserve_trimmer")            # the thread at the top
set(layer 0)
foreach(names IN LISTS memory_layers)
  string(REPLACE " " ";" names "${names}")
  foreach(name IN LISTS names)
    set(layer_of_${name} ${layer})
  endforeach()
  math(EXPR layer "${layer} + 1")
endforeach()

set(errors "")
file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}/src
     ${SOURCE_DIR}/src/*.h ${SOURCE_DIR}/src/*.cpp)
list(SORT sources)
foreach(source IN LISTS sources)
  if(NOT source MATCHES "^([a-z_]+)/([a-z_0-9]+)\\.[a-z]+$")
    continue()
  endif()
  set(folder ${CMAKE_MATCH_1})
  set(name ${CMAKE_MATCH_2})
  if(NOT DEFINED uses_${folder})
    string(APPEND errors "  src/${source}: the folder ${folder}/ is not in the map\n")
    continue()
  endif()
  file(STRINGS ${SOURCE_DIR}/src/${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "\"([^\"]+)\"")
      continue()
    endif()
    set(included ${CMAKE_MATCH_1})
    if(NOT included MATCHES "^([a-z_]+)/([a-z_0-9]+)\\.[a-z]+$")
      continue()  # a public header or one beside a test
    endif()
    set(to ${CMAKE_MATCH_1})
    set(to_name ${CMAKE_MATCH_2})
    if(to STREQUAL folder)
      if(folder STREQUAL "memory" AND NOT to_name STREQUAL name)
        foreach(file_name ${name} ${to_name})
          if(NOT DEFINED layer_of_${file_name})
            string(APPEND errors "  src/memory/${file_name}: give it a layer in memory_layers (tests/layers/check_includes.cmake)\n")
          endif()
        endforeach()
        if(DEFINED layer_of_${name} AND DEFINED layer_of_${to_name}
           AND NOT layer_of_${to_name} LESS layer_of_${name})
          string(APPEND errors "  src/${source} includes ${included}, a layer of memory/ not below its own\n")
        endif()
      endif()
      continue()
    endif()
    if(folder STREQUAL "locate" AND included IN_LIST locate_may)
      continue()
    endif()
    if(NOT to IN_LIST uses_${folder})
      string(APPEND errors "  src/${source} includes ${included}: ${folder}/ may not use ${to}/\n")
    endif()
  endforeach()
endforeach()

if(errors)
  message(FATAL_ERROR "includes that run back up the layers of src/ (see src/README.md):\n${errors}")
endif()
