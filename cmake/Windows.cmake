# The Windows module frame of kivXML: kivXML.dll with its export table taken
# from the generated kivXML.def (names and fixed ordinals, cmake/Exports.cmake),
# and the C and C++ runtimes linked in so that the DLL imports nothing but
# system DLLs.
target_sources(kivXML PRIVATE ${KIVXML_DEF})

# kivXML.dll, not libkivXML.dll. The import library is kivXML.lib: MinGW's
# -lkivXML finds it as well as an MSVC link line does.
set_target_properties(kivXML PROPERTIES
  PREFIX ""
  OUTPUT_NAME kivXML
  IMPORT_PREFIX ""
  IMPORT_SUFFIX ".lib")

if(MINGW)
  # The toolchain file sets these for every program too; repeated here so the
  # DLL stays self-contained whatever toolchain file builds it.
  target_link_options(kivXML PRIVATE -static-libgcc -static-libstdc++ -static
                      "LINKER:--dynamicbase" "LINKER:--nxcompat"
                      # The static runtimes bring their debug sections along,
                      # which would double the DLL's size.
                      $<$<CONFIG:Release,MinSizeRel>:-s>)
endif()

# kivxml_fault_dll(TARGET DEF): kivXMLfault.dll, the fault library's C
# interface, framed as kivXML.dll is: its exports from DEF (the functions of
# kivxml_fault.h, by name and fixed ordinal), the runtimes linked in, and the
# import library kivXMLfault.lib, which MSVC and MinGW link alike.
function(kivxml_fault_dll target def)
  target_sources(${target} PRIVATE ${def})
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    OUTPUT_NAME kivXMLfault
    IMPORT_PREFIX ""
    IMPORT_SUFFIX ".lib")
  if(MINGW)
    target_link_options(${target} PRIVATE -static-libgcc -static-libstdc++
                        -static "LINKER:--dynamicbase" "LINKER:--nxcompat"
                        $<$<CONFIG:Release,MinSizeRel>:-s>)
  endif()
endfunction()
