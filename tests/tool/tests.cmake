# The fault library the tool uses (kivxml_fault.hpp), on its own.
kivxml_test(kivxml_fault_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/fault_test.cpp
            LIBS kivXML::fault_cxx)
target_compile_definitions(kivxml_fault_tests PRIVATE
  KIVXML_TOOL_DATA="${CMAKE_CURRENT_LIST_DIR}/data")
# White-box: the locator's stand-in limit for values, and the library's own.
target_include_directories(kivxml_fault_tests PRIVATE ${PROJECT_SOURCE_DIR}/src)
# Its allocations failing one by one, through its own memory hooks; the C
# interface's shells are built in, over the same finder and hooks.
kivxml_test(kivxml_fault_alloc_failure_test
            SOURCES ${CMAKE_CURRENT_LIST_DIR}/fault_alloc_test.cpp
                    ${PROJECT_SOURCE_DIR}/src/locate/fault_exports.cpp
            LIBS kivXML::fault_cxx)
# The shells see libexpat's header as the archive's sources do (the pinned
# one's, when it is inside).
target_compile_definitions(kivxml_fault_alloc_failure_test PRIVATE
  KIVXML_FAULT_BUILDING $<TARGET_PROPERTY:kivXMLfaultcxx,COMPILE_DEFINITIONS>)
target_include_directories(kivxml_fault_alloc_failure_test PRIVATE
  $<TARGET_PROPERTY:kivXMLfaultcxx,INCLUDE_DIRECTORIES>)
# The C interface as a program links it: the shared library alone, beside
# the library whose refusals it must match; and its header in plain C.
kivxml_test(kivxml_fault_c_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/fault_c_test.cpp
            LIBS kivXML::fault)
target_compile_definitions(kivxml_fault_c_tests PRIVATE
  KIVXML_TOOL_DATA="${CMAKE_CURRENT_LIST_DIR}/data")
add_executable(kivxml_fault_header_c99 ${CMAKE_CURRENT_LIST_DIR}/fault_header_c99.c)
set_target_properties(kivxml_fault_header_c99 PROPERTIES
  C_STANDARD 99 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
target_compile_options(kivxml_fault_header_c99 PRIVATE ${KIVXML_HEADER_STRICT})
target_link_libraries(kivxml_fault_header_c99 PRIVATE kivXML::fault)
add_test(NAME kivxml_fault_header_c99 COMMAND kivxml_fault_header_c99
         ${CMAKE_CURRENT_LIST_DIR}/data/mismatched.xml)
if(NOT WIN32)
  # The shared library exports exactly the header's functions.
  add_test(NAME kivxml_fault_exports
           COMMAND ${CMAKE_COMMAND} -DLIBRARY=$<TARGET_FILE:kivXMLfault>
                   -DNM=${CMAKE_NM} -DHEADER=${PROJECT_SOURCE_DIR}/include/kivxml_fault.h
                   -P ${CMAKE_CURRENT_LIST_DIR}/check_fault_exports.cmake)
endif()
target_include_directories(kivxml_fault_alloc_failure_test PRIVATE
                           ${PROJECT_SOURCE_DIR}/src)

# With the pinned libexpat inside the fault library, a program may link the
# system's libexpat as well: each side keeps its own. Only meaningful where
# the system's is another version, which the test asks for.
if(KIVXML_EXPAT_PINNED AND NOT WIN32)
  find_library(KIVXML_SYSTEM_EXPAT NAMES expat NO_CACHE)
  if(KIVXML_SYSTEM_EXPAT)
    add_executable(kivxml_own_expat_test ${CMAKE_CURRENT_LIST_DIR}/own_expat_test.cpp)
    kivxml_warnings(kivxml_own_expat_test)
    target_link_libraries(kivxml_own_expat_test PRIVATE kivXML::fault_cxx
                          ${KIVXML_SYSTEM_EXPAT})
    add_test(NAME tool.fault_library_beside_own_expat
             COMMAND kivxml_own_expat_test "expat_${KIVXML_EXPAT_VERSION}")
  endif()
endif()

# End-to-end tests of the kivxml tool: each runs the built tool once through
# run_tool.cmake and checks exit status, standard output and standard error.
if(NOT TARGET kivxml)
  return()
endif()

set(_tool_dir ${CMAKE_CURRENT_LIST_DIR})
set(_tool_expected ${_tool_dir}/expected)
set(_tool_data tests/tool/data)

# Documents of several 64 KiB pieces, with tokens split across the pieces,
# written at configure time: "<r>", 20000 lines "<i>abc</i>", "</r>"; the bad
# one closes its last item with the wrong name.
set(_tool_gen ${CMAKE_CURRENT_BINARY_DIR}/tool-data)
string(REPEAT "<i>abc</i>\n" 20000 _items)
string(REPEAT "<i>abc</i>" 20000 _items_compact)
file(WRITE ${_tool_gen}/big.xml "<r>\n${_items}</r>\n")
file(WRITE ${_tool_gen}/big.out "<r>${_items_compact}</r>\n")
file(WRITE ${_tool_gen}/big-bad.xml "<r>\n${_items}<i>abc</j>\n</r>\n")
# With an external DTD, an attribute value that loses a reference, several
# pieces in.
file(WRITE ${_tool_gen}/big-entity.xml
     "<!DOCTYPE r SYSTEM \"r.dtd\">\n<r>\n${_items}<i a=\"x&u;y\">abc</i>\n</r>\n")

# kivxml_tool_test(NAME RC rc [ARGS a|b] [STDIN file] [WORKDIR dir]
#                  [STDOUT f|g] [STDOUT_REGEX re] [STDERR line|line])
# The launcher (Wine, valgrind) is a list; it travels as one argument.
string(REPLACE ";" "|" _tool_emulator "${CMAKE_CROSSCOMPILING_EMULATOR}")

function(kivxml_tool_test name)
  cmake_parse_arguments(T "" "RC;ARGS;STDIN;WORKDIR;STDOUT;STDOUT_REGEX;STDERR"
                        "" ${ARGN})
  if(NOT T_WORKDIR)
    set(T_WORKDIR ${PROJECT_SOURCE_DIR})
  endif()
  set(defs -DTOOL=$<TARGET_FILE:kivxml> -DWORKDIR=${T_WORKDIR}
           -DEXPECT_RC=${T_RC} "-DARGS=${T_ARGS}" "-DSTDIN=${T_STDIN}"
           "-DEXPECT_STDERR=${T_STDERR}"
           "-DEMULATOR=${_tool_emulator}")
  if(DEFINED T_STDOUT_REGEX)
    list(APPEND defs "-DEXPECT_STDOUT_REGEX=${T_STDOUT_REGEX}")
  else()
    list(APPEND defs "-DEXPECT_STDOUT_FILES=${T_STDOUT}")
  endif()
  add_test(NAME tool.${name}
           COMMAND ${CMAKE_COMMAND} ${defs} -P ${_tool_dir}/run_tool.cmake)
endfunction()

# Good input, from a file, from standard input, several files.
kivxml_tool_test(sample RC 0 ARGS samples/catalog.xml
                 STDOUT ${_tool_expected}/catalog.out)
kivxml_tool_test(stdin_without_arguments RC 0
                 STDIN ${PROJECT_SOURCE_DIR}/samples/catalog.xml
                 STDOUT ${_tool_expected}/catalog.out)
kivxml_tool_test(stdin_as_dash RC 0 ARGS -
                 STDIN ${PROJECT_SOURCE_DIR}/samples/catalog.xml
                 STDOUT ${_tool_expected}/catalog.out)
kivxml_tool_test(several_files RC 0
                 ARGS "samples/catalog.xml|${_tool_data}/small.xml|-"
                 STDIN ${PROJECT_SOURCE_DIR}/${_tool_data}/small.xml
                 STDOUT "${_tool_expected}/catalog.out|${_tool_expected}/small.out|${_tool_expected}/small.out")
kivxml_tool_test(dash_dash_ends_options RC 0 ARGS "--|${_tool_data}/small.xml"
                 STDOUT ${_tool_expected}/small.out)

# Not well-formed: nothing on standard output, the place and reason on
# standard error, status 1.
kivxml_tool_test(mismatched_file RC 1 ARGS ${_tool_data}/mismatched.xml
                 STDERR "kivxml: ${_tool_data}/mismatched.xml:3:14: mismatched tag")
kivxml_tool_test(mismatched_stdin RC 1
                 STDIN ${PROJECT_SOURCE_DIR}/${_tool_data}/mismatched.xml
                 STDERR "kivxml: <stdin>:3:14: mismatched tag")
kivxml_tool_test(unclosed_at_end RC 1 ARGS ${_tool_data}/unclosed.xml
                 STDERR "kivxml: ${_tool_data}/unclosed.xml:3:1: no element found")
kivxml_tool_test(unclosed_stdin RC 1
                 STDIN ${PROJECT_SOURCE_DIR}/${_tool_data}/unclosed.xml
                 STDERR "kivxml: <stdin>:3:1: no element found")
kivxml_tool_test(second_root RC 1 ARGS ${_tool_data}/second-root.xml
                 STDERR "kivxml: ${_tool_data}/second-root.xml:2:1: junk after document element")
kivxml_tool_test(empty_file RC 1 ARGS ${_tool_data}/empty.xml
                 STDERR "kivxml: ${_tool_data}/empty.xml:1:1: no element found")
kivxml_tool_test(empty_stdin RC 1
                 STDERR "kivxml: <stdin>:1:1: no element found")
kivxml_tool_test(entity_amplification RC 1 ARGS ${_tool_data}/laughs.xml
                 STDERR "kivxml: ${_tool_data}/laughs.xml:14:7: limit on input amplification factor (from DTD and entities) breached")

# A reference that libexpat would drop (the declarations it needs are never
# read): refused as not well-formed, the reason names the entity.
set(_dropped "would be dropped: no declaration of it is read")
kivxml_tool_test(dropped_external_dtd RC 1 ARGS ${_tool_data}/external-dtd.xml
                 STDERR "kivxml: ${_tool_data}/external-dtd.xml:2:7: reference to entity 'copy' ${_dropped}")
kivxml_tool_test(dropped_external_dtd_stdin RC 1
                 STDIN ${PROJECT_SOURCE_DIR}/${_tool_data}/external-dtd.xml
                 STDERR "kivxml: <stdin>:2:7: reference to entity 'copy' ${_dropped}")
kivxml_tool_test(dropped_after_unread_parameter_entity RC 1
                 ARGS ${_tool_data}/after-unread.xml
                 STDERR "kivxml: ${_tool_data}/after-unread.xml:6:5: reference to entity 'z' ${_dropped}")
kivxml_tool_test(dropped_external_entity RC 1
                 ARGS ${_tool_data}/external-entity.xml
                 STDERR "kivxml: ${_tool_data}/external-entity.xml:3:4: reference to external entity 'e' would be dropped: external entities are never read")
kivxml_tool_test(dropped_in_a_later_piece RC 1 STDIN ${_tool_gen}/big-entity.xml
                 STDERR "kivxml: <stdin>:20003:1: reference to entity 'u' ${_dropped}")
kivxml_tool_test(external_dtd_nothing_lost RC 0
                 ARGS ${_tool_data}/external-dtd-good.xml
                 STDOUT ${_tool_expected}/external-dtd-good.out)

# Unreadable: the system's reason, status 2.
kivxml_tool_test(missing_file RC 2 ARGS ${_tool_data}/missing.xml
                 STDERR "kivxml: ${_tool_data}/missing.xml: No such file or directory")
if(NOT WIN32)
  kivxml_tool_test(directory RC 2 ARGS ${_tool_data}
                   STDERR "kivxml: ${_tool_data}: Is a directory")
endif()

# Every file is still processed after a failure; the worst status wins.
kivxml_tool_test(continues_after_failures RC 2
                 ARGS "${_tool_data}/small.xml|${_tool_data}/mismatched.xml|${_tool_data}/missing.xml|${_tool_data}/small.xml"
                 STDOUT "${_tool_expected}/small.out|${_tool_expected}/small.out"
                 STDERR "kivxml: ${_tool_data}/mismatched.xml:3:14: mismatched tag|kivxml: ${_tool_data}/missing.xml: No such file or directory")
kivxml_tool_test(malformed_then_good RC 1
                 ARGS "${_tool_data}/mismatched.xml|${_tool_data}/small.xml"
                 STDOUT ${_tool_expected}/small.out
                 STDERR "kivxml: ${_tool_data}/mismatched.xml:3:14: mismatched tag")

# Input of several pieces: the tree does not depend on where pieces end, and
# the fault is located in the right piece.
kivxml_tool_test(big_file RC 0 ARGS big.xml WORKDIR ${_tool_gen}
                 STDOUT ${_tool_gen}/big.out)
kivxml_tool_test(big_stdin RC 0 STDIN ${_tool_gen}/big.xml
                 STDOUT ${_tool_gen}/big.out)
kivxml_tool_test(big_bad_file RC 1 ARGS big-bad.xml WORKDIR ${_tool_gen}
                 STDERR "kivxml: big-bad.xml:20002:9: mismatched tag")
kivxml_tool_test(big_bad_stdin RC 1 STDIN ${_tool_gen}/big-bad.xml
                 STDERR "kivxml: <stdin>:20002:9: mismatched tag")

# Options.
kivxml_tool_test(help RC 0 ARGS --help
                 STDOUT_REGEX "^Usage: kivxml \\[FILE \\.\\.\\.\\]\n.*Exit status")
kivxml_tool_test(help_short RC 0 ARGS "${_tool_data}/missing.xml|-h"
                 STDOUT_REGEX "^Usage: kivxml ")
kivxml_tool_test(unknown_option RC 2 ARGS --bogus
                 STDERR "kivxml: unknown option '--bogus'|Try 'kivxml --help'.")

# Memory running out: reported, status 4, never an abort. Needs a real
# address-space limit, so not under the sanitizers or a launcher (Wine,
# valgrind), whose own reservations a limit would break.
if(NOT WIN32 AND NOT KIVXML_SANITIZE AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(KIVXML_BASH bash)
  if(KIVXML_BASH)
    add_test(NAME tool.out_of_memory
             COMMAND ${KIVXML_BASH} ${_tool_dir}/out_of_memory.sh
                     $<TARGET_FILE:kivxml> ${CMAKE_CURRENT_BINARY_DIR}/tool-oom)
    set_tests_properties(tool.out_of_memory PROPERTIES TIMEOUT 300)
  endif()
endif()

# Every input read once: a FIFO, a process substitution and a pipe give what
# the file gives. The memory bound on standard input needs a real
# address-space limit, as above.
if(NOT WIN32 AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(KIVXML_BASH bash)
  if(KIVXML_BASH)
    set(_one_pass_limit --limit)
    if(KIVXML_SANITIZE)
      set(_one_pass_limit "")
    endif()
    add_test(NAME tool.one_pass
             COMMAND ${KIVXML_BASH} ${_tool_dir}/one_pass.sh
                     $<TARGET_FILE:kivxml> ${_tool_dir}/data
                     ${CMAKE_CURRENT_BINARY_DIR}/tool-one-pass ${_one_pass_limit})
    set_tests_properties(tool.one_pass PROPERTIES TIMEOUT 300)
  endif()
endif()

# --version: the project's version, then libexpat's at build time and at run
# time (the same here: the build found the libexpat it runs with).
string(REPLACE "." "\\." _tool_version_re "${PROJECT_VERSION}")
if(EXPAT_VERSION_STRING)
  string(REPLACE "." "\\." _tool_expat_re "${EXPAT_VERSION_STRING}")
else()
  set(_tool_expat_re "[0-9]+\\.[0-9]+\\.[0-9]+")
endif()
kivxml_tool_test(version RC 0 ARGS --version
                 STDOUT_REGEX "^kivxml ${_tool_version_re}\nlibexpat ${_tool_expat_re} \\(running expat_${_tool_expat_re}\\)\n$")
kivxml_tool_test(version_before_files RC 0
                 ARGS "--version|${_tool_data}/missing.xml"
                 STDOUT_REGEX "^kivxml ${_tool_version_re}\n")
kivxml_tool_test(version_after_dash_dash_is_a_file RC 2 ARGS "--|--version"
                 STDERR "kivxml: --version: No such file or directory")

# The man page names the same options and exit statuses as --help, and
# formats without warnings.
find_program(KIVXML_GROFF groff)
mark_as_advanced(KIVXML_GROFF)
add_test(NAME tool.manual_matches_help
         COMMAND ${CMAKE_COMMAND} -DTOOL=$<TARGET_FILE:kivxml>
                 "-DEMULATOR=${_tool_emulator}"
                 -DMANUAL=${PROJECT_SOURCE_DIR}/docs/kivxml.1
                 "-DGROFF=$<$<BOOL:${KIVXML_GROFF}>:${KIVXML_GROFF}>"
                 -P ${_tool_dir}/check_manual.cmake)
