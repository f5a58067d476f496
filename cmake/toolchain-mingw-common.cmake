# What the MinGW-w64 toolchain files share; each sets CMAKE_SYSTEM_PROCESSOR
# and KIVXML_MINGW_TRIPLE first, then includes this file.
#
# The posix thread flavour: GoogleTest needs std::mutex, which the win32
# flavour of Debian's GCC 12 lacks. Its libwinpthread is linked statically
# (-static below), so no DLL of it is needed at run time.
set(CMAKE_SYSTEM_NAME Windows)

set(KIVXML_MINGW_FLAVOUR posix CACHE STRING "mingw-w64 thread flavour (win32 or posix)")

find_program(KIVXML_MINGW_CC NAMES ${KIVXML_MINGW_TRIPLE}-gcc-${KIVXML_MINGW_FLAVOUR}
                                   ${KIVXML_MINGW_TRIPLE}-gcc REQUIRED)
find_program(KIVXML_MINGW_CXX NAMES ${KIVXML_MINGW_TRIPLE}-g++-${KIVXML_MINGW_FLAVOUR}
                                    ${KIVXML_MINGW_TRIPLE}-g++ REQUIRED)
set(CMAKE_C_COMPILER ${KIVXML_MINGW_CC})
set(CMAKE_CXX_COMPILER ${KIVXML_MINGW_CXX})
set(CMAKE_RC_COMPILER ${KIVXML_MINGW_TRIPLE}-windres)
set(CMAKE_OBJDUMP ${KIVXML_MINGW_TRIPLE}-objdump CACHE FILEPATH "")

# Libraries and headers come from the mingw-w64 sysroot (plus whatever the
# caller adds to CMAKE_FIND_ROOT_PATH or CMAKE_PREFIX_PATH); programs from
# the build machine.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${KIVXML_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program and DLL built with this file carries its own C and C++
# runtime, so that it runs on a plain Windows install (and under Wine) with
# no libgcc/libstdc++ DLLs beside it. -static also keeps libwinpthread out
# in the posix flavour.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")
