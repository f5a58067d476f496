# Checks that the man page and `kivxml --help` name the same options and the
# same exit statuses, and (when groff is given) that the man page formats
# without warnings. Run with cmake -P and these variables:
#   TOOL      the tool's path
#   EMULATOR  its launcher, a list separated by '|' (may be empty)
#   MANUAL    the man page
#   GROFF     groff's path (may be empty)
cmake_minimum_required(VERSION 3.20)

string(REPLACE "|" ";" emulator "${EMULATOR}")
execute_process(COMMAND ${emulator} "${TOOL}" --help
                OUTPUT_VARIABLE help RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "kivxml --help exited with ${rc}")
endif()
# Wine's console may end lines with CR LF.
string(REPLACE "\r" "" help "${help}")
file(READ "${MANUAL}" manual)

# Lines are split on line feeds; a ';' in the text would split a list item
# too, so it is taken out first.
function(split_lines var text)
  string(REPLACE ";" "," text "${text}")
  string(REPLACE "\n" ";" text "${text}")
  set(${var} "${text}" PARENT_SCOPE)
endfunction()

# --help: the lines under "Options:" start with the option names, separated
# by ", ", then two spaces; the lines under "Exit status:" start with the
# status.
set(help_options "")
set(help_statuses "")
set(section "")
split_lines(lines "${help}")
foreach(line IN LISTS lines)
  if(line MATCHES "^([A-Z][a-z ]*):$")
    set(section "${CMAKE_MATCH_1}")
  elseif(line STREQUAL "")
    set(section "")
  elseif(section STREQUAL "Options" AND line MATCHES "^  (-[^ ,]*(, -[^ ,]*)*)  ")
    string(REPLACE ", " ";" names "${CMAKE_MATCH_1}")
    list(APPEND help_options ${names})
  elseif(section STREQUAL "Exit status" AND line MATCHES "^  ([0-9]+)  ")
    list(APPEND help_statuses "${CMAKE_MATCH_1}")
  endif()
endforeach()

# The man page: the tag line after each .TP in OPTIONS and EXIT STATUS,
# with the font macros, quotes and escaped hyphens taken out.
set(man_options "")
set(man_statuses "")
set(section "")
set(tag_next OFF)
split_lines(lines "${manual}")
foreach(line IN LISTS lines)
  if(line MATCHES "^\\.SH +\"?([^\"]*)\"?$")
    set(section "${CMAKE_MATCH_1}")
  elseif(line STREQUAL ".TP")
    set(tag_next ON)
  elseif(tag_next)
    set(tag_next OFF)
    string(REGEX REPLACE "^\\.[A-Z]+ +" "" tag "${line}")
    string(REPLACE "\\-" "-" tag "${tag}")
    string(REGEX REPLACE "[\",]" " " tag "${tag}")
    string(REGEX MATCHALL "[^ ]+" words "${tag}")
    if(section STREQUAL "OPTIONS")
      list(APPEND man_options ${words})
    elseif(section STREQUAL "EXIT STATUS")
      list(APPEND man_statuses ${words})
    endif()
  endif()
endforeach()

set(failures "")
foreach(kind options statuses)
  list(SORT help_${kind})
  list(SORT man_${kind})
  if(help_${kind} STREQUAL "")
    string(APPEND failures "--help lists no ${kind}\n")
  elseif(NOT help_${kind} STREQUAL man_${kind})
    string(APPEND failures "${kind}: --help has '${help_${kind}}', "
                           "the man page '${man_${kind}}'\n")
  endif()
endforeach()

if(GROFF)
  execute_process(COMMAND "${GROFF}" -man -ww -z -Tutf8 "${MANUAL}"
                  ERROR_VARIABLE warnings RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT warnings STREQUAL "")
    string(APPEND failures "groff warns about the man page:\n${warnings}")
  endif()
endif()

if(NOT failures STREQUAL "")
  message(FATAL_ERROR "${failures}")
endif()
message(STATUS "options: ${help_options}; exit statuses: ${help_statuses}")
