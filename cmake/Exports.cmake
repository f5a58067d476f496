# The exported functions, from their one hand-written list: the declarations
# in include/kivxml.h. The ordinals and first versions come from
# cmake/kivXML.ordinals, which only ever grows at its end. From the two the
# configure step writes, into BUILD/exports/:
#
#   kivXML.map           linker script of the shared library
#   kivXML.def           the DLL's exports, by name and ordinal
#   libkivxml1.symbols   the Debian symbols file (debian/rules hands it on)
#   kivXML.ordinals      the list with any function new in kivxml.h appended
#   kivxml_exports.h     KIVXML_EXPORT(name, ordinal) for each, for C tests
#
# The readers below also serve the checks run as scripts (cmake -P): the test
# `exports` (tests/exports) and tests/windows/check_dll_tables.cmake.
include_guard(GLOBAL)

# kivxml_header_exports(HEADER OUT [CALL]): the kiv functions HEADER
# declares, in declaration order: the names after the calling-convention
# macro CALL (default KIVXML_CALL; the fault library's is KIVXML_FAULT_CALL).
function(kivxml_header_exports header out)
  set(call KIVXML_CALL)
  if(ARGC GREATER 2)
    set(call ${ARGV2})
  endif()
  file(READ "${header}" text)
  string(REGEX MATCHALL "${call}[ \t\r\n]+kiv[A-Za-z0-9_]+[ \t\r\n]*\\(" decls "${text}")
  set(names "")
  foreach(decl IN LISTS decls)
    string(REGEX REPLACE "^${call}[ \t\r\n]+(kiv[A-Za-z0-9_]+).*" "\\1" name "${decl}")
    list(APPEND names ${name})
  endforeach()
  if(NOT names)
    message(FATAL_ERROR "${header} declares no kiv function")
  endif()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

# kivxml_read_ordinals(FILE NAMES VERSIONS): the functions of the ordinal list
# in ordinal order, and the version each came with. Stops with the broken rule
# when the list is not one that only grew at its end.
function(kivxml_read_ordinals file names_out versions_out)
  file(STRINGS "${file}" lines)
  set(names "")
  set(versions "")
  set(previous "")
  set(ordinal 0)
  set(rule "A function keeps its ordinal for good; a new one is appended on a new last line, never sorted in (see the top of ${file}).")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*(#|$)")
      continue()
    endif()
    math(EXPR ordinal "${ordinal} + 1")
    if(NOT line MATCHES "^(kiv[A-Za-z0-9_]+)[ \t]+([0-9]+)[ \t]+([0-9]+\\.[0-9]+\\.[0-9]+)[ \t]*$")
      message(FATAL_ERROR "${file}: '${line}' is not 'name ordinal version'")
    endif()
    set(name ${CMAKE_MATCH_1})
    set(given ${CMAKE_MATCH_2})
    set(version ${CMAKE_MATCH_3})
    if(NOT given EQUAL ordinal)
      message(FATAL_ERROR "${file}: ${name} stands in place ${ordinal} but says ordinal ${given}. ${rule}")
    endif()
    if(name IN_LIST names)
      message(FATAL_ERROR "${file}: ${name} is listed twice. ${rule}")
    endif()
    if(previous AND version VERSION_LESS previous)
      message(FATAL_ERROR "${file}: ${name} (since ${version}) stands after a function of ${previous}. ${rule}")
    endif()
    list(APPEND names ${name})
    list(APPEND versions ${version})
    set(previous ${version})
  endforeach()
  if(NOT names)
    message(FATAL_ERROR "${file} lists no function")
  endif()
  set(${names_out} ${names} PARENT_SCOPE)
  set(${versions_out} ${versions} PARENT_SCOPE)
endfunction()

# kivxml_exports_not_in(A B OUT): the names of list A that are not in list B,
# in A's order.
function(kivxml_exports_not_in a b out)
  set(result "")
  foreach(name IN LISTS ${a})
    if(NOT name IN_LIST ${b})
      list(APPEND result ${name})
    endif()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# kivxml_ordinal_line(NAME ORDINAL VERSION OUT): one line of the ordinal list,
# laid out as the committed file is.
function(kivxml_ordinal_line name ordinal version out)
  string(LENGTH "${name}" length)
  string(LENGTH "${ordinal}" ordinal_length)
  math(EXPR pad1 "27 - ${length}")
  math(EXPR pad2 "9 - ${ordinal_length}")
  if(pad1 LESS 1)
    set(pad1 1)
  endif()
  string(REPEAT " " ${pad1} space1)
  string(REPEAT " " ${pad2} space2)
  set(${out} "${name}${space1}${ordinal}${space2}${version}" PARENT_SCOPE)
endfunction()

# Writes only when the text changed, so that a new configure relinks nothing.
function(kivxml_write_if_changed path text)
  if(EXISTS "${path}")
    file(READ "${path}" old)
    if(old STREQUAL text)
      return()
    endif()
  endif()
  file(WRITE "${path}" "${text}")
endfunction()

# kivxml_generate_exports(): reads include/kivxml.h and cmake/kivXML.ordinals
# and writes the files listed at the top. Sets KIVXML_EXPORTS_DIR, KIVXML_MAP
# and KIVXML_DEF for the caller.
function(kivxml_generate_exports)
  set(header ${PROJECT_SOURCE_DIR}/include/kivxml.h)
  set(list_file ${PROJECT_SOURCE_DIR}/cmake/kivXML.ordinals)
  set(dir ${PROJECT_BINARY_DIR}/exports)
  # Either file changed: configure again before the next build.
  set_property(DIRECTORY APPEND PROPERTY
               CMAKE_CONFIGURE_DEPENDS ${header} ${list_file})

  kivxml_header_exports(${header} declared)
  kivxml_read_ordinals(${list_file} names versions)

  kivxml_exports_not_in(names declared gone)
  if(gone)
    list(JOIN gone ", " gone_text)
    message(FATAL_ERROR "cmake/kivXML.ordinals lists ${gone_text}, which "
      "include/kivxml.h does not declare. A released function stays exported: "
      "programs load it by name or by ordinal. Only a function that never "
      "shipped may leave the list, and only from its end.")
  endif()

  # New functions get the next ordinals, in the order kivxml.h declares them,
  # and come with the project's version.
  file(READ ${list_file} list_text)
  kivxml_exports_not_in(declared names new)
  list(GET versions -1 last_version)
  if(new AND PROJECT_VERSION VERSION_LESS last_version)
    message(FATAL_ERROR "cmake/kivXML.ordinals has functions of ${last_version}, "
      "newer than the project's ${PROJECT_VERSION}: a new function cannot come before them")
  endif()
  list(LENGTH names ordinal)
  set(added "")
  foreach(name IN LISTS new)
    math(EXPR ordinal "${ordinal} + 1")
    kivxml_ordinal_line(${name} ${ordinal} ${PROJECT_VERSION} line)
    string(APPEND list_text "${line}\n")
    string(APPEND added "  ${line}\n")
    list(APPEND names ${name})
    list(APPEND versions ${PROJECT_VERSION})
  endforeach()
  if(added)
    message(WARNING "include/kivxml.h declares functions that cmake/kivXML.ordinals "
      "lacks; this build gives them the next ordinals, and the test `exports` "
      "fails until these lines are appended to cmake/kivXML.ordinals:\n${added}"
      "(${dir}/kivXML.ordinals is the list with them.)")
  endif()

  list(LENGTH names count)
  set(by_name ${names})
  list(SORT by_name COMPARE STRING CASE SENSITIVE)
  set(width 0)
  foreach(name IN LISTS names)
    string(LENGTH "${name}" length)
    if(length GREATER width)
      set(width ${length})
    endif()
  endforeach()

  set(map "{\n  global:\n")
  foreach(name IN LISTS by_name)
    string(APPEND map "    ${name};\n")
  endforeach()
  string(APPEND map "  local:\n    *;\n};\n")

  set(def "; kivXML.dll: its functions by name and by fixed ordinal. A function added\n")
  string(APPEND def "; later gets the next free ordinal; no ordinal ever changes.\n")
  string(APPEND def "LIBRARY kivXML.dll\nEXPORTS\n")
  set(table "/* Generated from include/kivxml.h and cmake/kivXML.ordinals. */\n")
  set(ordinal 0)
  foreach(name IN LISTS names)
    math(EXPR ordinal "${ordinal} + 1")
    string(LENGTH "${name}" length)
    math(EXPR pad "${width} + 4 - ${length}")
    string(REPEAT " " ${pad} space)
    string(APPEND def "    ${name}${space}@${ordinal}\n")
    string(APPEND table "KIVXML_EXPORT(${name}, ${ordinal})\n")
  endforeach()

  set(symbols "libkivXML.so.${PROJECT_VERSION_MAJOR} libkivxml1 #MINVER#\n")
  string(APPEND symbols "* Build-Depends-Package: libkivxml-dev\n")
  foreach(name IN LISTS by_name)
    list(FIND names ${name} at)
    list(GET versions ${at} version)
    string(APPEND symbols " ${name}@Base ${version}\n")
  endforeach()

  kivxml_write_if_changed(${dir}/kivXML.map "${map}")
  kivxml_write_if_changed(${dir}/kivXML.def "${def}")
  kivxml_write_if_changed(${dir}/libkivxml1.symbols "${symbols}")
  kivxml_write_if_changed(${dir}/kivXML.ordinals "${list_text}")
  kivxml_write_if_changed(${dir}/kivxml_exports.h "${table}")
  message(STATUS "kivXML: ${count} exported functions (${dir})")

  set(KIVXML_EXPORTS_DIR ${dir} PARENT_SCOPE)
  set(KIVXML_MAP ${dir}/kivXML.map PARENT_SCOPE)
  set(KIVXML_DEF ${dir}/kivXML.def PARENT_SCOPE)
endfunction()
