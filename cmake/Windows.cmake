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
