# 32-bit x86 Linux on an x86-64 Debian machine, with Debian's multilib
# compilers (gcc-multilib, g++-multilib; clang uses their libraries):
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686-linux.cmake \
#     -DKIVXML_EXPAT_SOURCE=...
# The 32-bit programs run on the machine itself. There is no 32-bit
# libexpat to link, so the build takes the pinned one (the DLL's, with 32-bit
# sizes as in the DLL); GoogleTest is built from Debian's sources, as for
# any cross build (cmake/GTestSetup.cmake). .ci/linux32.sh uses this.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)

set(CMAKE_C_FLAGS_INIT -m32)
set(CMAKE_CXX_FLAGS_INIT -m32)
set(CMAKE_EXE_LINKER_FLAGS_INIT -m32)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -m32)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -m32)
