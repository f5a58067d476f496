# Cross-compiling for 64-bit Windows with Debian's x86-64 mingw-w64 compilers.
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(KIVXML_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)
