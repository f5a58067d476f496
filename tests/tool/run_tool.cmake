# Runs the kivxml tool once and checks its exit status, standard output and
# standard error. Run with cmake -P and these variables:
#   TOOL                 the tool's path
#   WORKDIR              where it runs (file names in messages are relative)
#   ARGS                 its arguments, separated by '|'
#   STDIN                a file given as standard input (else an empty one)
#   EXPECT_RC            the exit status
#   EXPECT_STDOUT_FILES  files, separated by '|', whose contents one after the
#                        other are the whole standard output (none: empty)
#   EXPECT_STDOUT_REGEX  instead, a regular expression standard output matches
#   EXPECT_STDERR        the lines of standard error, separated by '|', each
#                        ending in a line feed (none: empty)
cmake_minimum_required(VERSION 3.20)

string(REPLACE "|" ";" args "${ARGS}")
string(REPLACE "|" ";" emulator "${EMULATOR}")
if(NOT DEFINED STDIN OR STDIN STREQUAL "")
  set(STDIN "${CMAKE_CURRENT_LIST_DIR}/data/empty.xml")
endif()

execute_process(
  COMMAND ${emulator} "${TOOL}" ${args}
  WORKING_DIRECTORY "${WORKDIR}"
  INPUT_FILE "${STDIN}"
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err
  RESULT_VARIABLE rc)

set(failures "")

if(NOT "${rc}" STREQUAL "${EXPECT_RC}")
  string(APPEND failures "exit status: expected ${EXPECT_RC}, got ${rc}\n")
endif()

if(DEFINED EXPECT_STDOUT_REGEX)
  if(NOT "${out}" MATCHES "${EXPECT_STDOUT_REGEX}")
    string(APPEND failures
           "standard output does not match ${EXPECT_STDOUT_REGEX}:\n${out}\n")
  endif()
else()
  set(expected_out "")
  string(REPLACE "|" ";" files "${EXPECT_STDOUT_FILES}")
  foreach(file IN LISTS files)
    file(READ "${file}" part)
    string(APPEND expected_out "${part}")
  endforeach()
  if(NOT "${out}" STREQUAL "${expected_out}")
    string(APPEND failures "standard output:\n--- expected\n${expected_out}"
                           "--- got\n${out}---\n")
  endif()
endif()

set(expected_err "")
if(NOT "${EXPECT_STDERR}" STREQUAL "")
  string(REPLACE "|" "\n" expected_err "${EXPECT_STDERR}")
  string(APPEND expected_err "\n")
endif()
if(NOT "${err}" STREQUAL "${expected_err}")
  string(APPEND failures "standard error:\n--- expected\n${expected_err}"
                         "--- got\n${err}---\n")
endif()

if(NOT failures STREQUAL "")
  message(FATAL_ERROR "kivxml ${ARGS}\n${failures}")
endif()
