# Cross-compiling for 32-bit Windows with Debian's i686 mingw-w64 compilers.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(KIVXML_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)
