# The pinned libexpat inside a static library, under private names.
#
# A static library cannot hide symbols the way the shared library's version
# script does: whatever it defines meets the program's own symbols at the
# link. So after the archive is made, libexpat's objects join it and every
# symbol libexpat defines is renamed, in its objects and in ours, to
# kivxml_expat_<name>: a program that links its own libexpat (another
# version, or the system's) gets no clash and no silent mix of the two.
#
# kivxml_hide_pinned_expat(TARGET) adds this as a step after TARGET's archive
# is written. Run as a script (cmake -P) it does the work, with ARCHIVE,
# EXPAT, AR, NM, OBJCOPY, RANLIB and WORK.
if(NOT CMAKE_SCRIPT_MODE_FILE)
  set(_kivxml_hide_script ${CMAKE_CURRENT_LIST_FILE})
  function(kivxml_hide_pinned_expat target)
    foreach(tool AR NM OBJCOPY RANLIB)
      if(NOT CMAKE_${tool})
        message(FATAL_ERROR "no ${tool} found to hide the pinned libexpat")
      endif()
    endforeach()
    add_dependencies(${target} expat)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -DARCHIVE=$<TARGET_FILE:${target}>
              -DEXPAT=$<TARGET_FILE:expat> -DAR=${CMAKE_AR} -DNM=${CMAKE_NM}
              -DOBJCOPY=${CMAKE_OBJCOPY} -DRANLIB=${CMAKE_RANLIB}
              -DWORK=${CMAKE_CURRENT_BINARY_DIR}/${target}-hide-expat
              -P ${_kivxml_hide_script}
      VERBATIM)
  endfunction()
  return()
endif()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out
                  ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${ARGN}: ${out}")
  endif()
  set(output "${out}" PARENT_SCOPE)
endfunction()

# Every symbol libexpat defines for others (its API and its internal calls
# between its own files). A name that several of its objects define is the
# compiler's, in a group of its own (the i386 __x86.get_pc_thunk.* helpers):
# libexpat is C, so none of its own names is defined twice, and renaming
# one of those would name it twice in the map.
run(${NM} -g --defined-only ${EXPAT})
string(REPLACE "\n" ";" lines "${output}")
set(names "")
set(repeated "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]+ [A-Z] ([^ ]+)$")
    set(name ${CMAKE_MATCH_1})
    list(FIND names ${name} seen)
    if(seen EQUAL -1)
      list(APPEND names ${name})
    else()
      list(APPEND repeated ${name})
    endif()
  endif()
endforeach()
set(map "")
set(count 0)
foreach(name IN LISTS names)
  list(FIND repeated ${name} twice)
  if(twice EQUAL -1)
    string(APPEND map "${name} kivxml_expat_${name}\n")
    math(EXPR count "${count} + 1")
  endif()
endforeach()
if(count LESS 10)
  message(FATAL_ERROR "${EXPAT} defines only ${count} symbols: not libexpat?")
endif()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/own ${WORK}/expat)
file(WRITE ${WORK}/names.map "${map}")
execute_process(COMMAND ${AR} x ${ARCHIVE} WORKING_DIRECTORY ${WORK}/own
                RESULT_VARIABLE rc)
execute_process(COMMAND ${AR} x ${EXPAT} WORKING_DIRECTORY ${WORK}/expat
                RESULT_VARIABLE rc2)
if(NOT rc EQUAL 0 OR NOT rc2 EQUAL 0)
  message(FATAL_ERROR "cannot unpack ${ARCHIVE} or ${EXPAT}")
endif()
file(GLOB own ${WORK}/own/*)
file(GLOB expat ${WORK}/expat/*)
foreach(object IN LISTS own expat)
  run(${OBJCOPY} --redefine-syms=${WORK}/names.map ${object})
endforeach()
file(REMOVE ${ARCHIVE})
run(${AR} qc ${ARCHIVE} ${own} ${expat})
run(${RANLIB} ${ARCHIVE})
