#!/usr/bin/env bash
# CI: the library as a 32-bit Linux program (-m32, Debian's multilib
# compilers), on the pinned libexpat with the DLL's patches, so that the
# 32-bit sizes and arithmetic of the 32-bit DLL run under AddressSanitizer
# and UBSan, which Wine cannot offer: the whole suite with g++, then both
# fuzz targets with clang (its i386 libFuzzer and sanitizer runtimes come
# with libclang-rt-14-dev) through .ci/fuzz.sh.
#   KIVXML_FUZZ_SECONDS  time per fuzz target (default 60)
#   KIVXML_LINUX32_DIR   folder for the two builds (default: build-linux32*
#                        in the tree)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KIVXML_LINUX32_DIR:-$root/build-linux32}"
source="${KIVXML_EXPAT_SOURCE:-$root/../shared/deps}"
toolchain="$root/cmake/toolchain-i686-linux.cmake"
jobs="${KIVXML_JOBS:-$(nproc)}"

# googletest: the sources, built for 32 bits (Debian ships no i386 build
# that installs beside the amd64 one without an i386 toolchain of its own).
"$root/scripts/install-deps" gcc-multilib g++-multilib clang libclang-rt-14-dev \
  cmake make patch xz-utils googletest file

start=$SECONDS
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DKIVXML_EXPAT_SOURCE="$source" -DKIVXML_SANITIZE=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIVXML_WERROR=ON >"$build.configure.log" ||
  { cat "$build.configure.log"; exit 1; }
grep -E '^-- (libexpat|  patched)' "$build.configure.log" || true
cmake --build "$build" -j"$jobs"
file -L "$build/src/libkivXML.so" | grep -q 'ELF 32-bit' ||
  { echo "linux32: $build/src/libkivXML.so is not a 32-bit library" >&2; exit 1; }
built=$SECONDS
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir "$build" --output-on-failure -j"$jobs"
tested=$SECONDS

# .ci/fuzz.sh configures its own build; CMake takes the toolchain and the
# libexpat source from the environment.
CMAKE_TOOLCHAIN_FILE="$toolchain" KIVXML_EXPAT_SOURCE="$source" \
  KIVXML_FUZZ_DIR="$build-fuzz" bash "$root/.ci/fuzz.sh"
file "$build-fuzz/fuzz/kivxml_fuzz_parse_write" | grep -q 'ELF 32-bit' ||
  { echo "linux32: the fuzz targets are not 32-bit programs" >&2; exit 1; }
echo "== linux32: build $((built - start)) s, tests $((tested - built)) s," \
  "fuzz $((SECONDS - tested)) s, total $((SECONDS - start)) s"
