#!/usr/bin/env bash
# Runs the test suite under valgrind memcheck, in a build without sanitizers:
# every memory error and every definite or indirect leak fails the test it
# happens in. Each test executable is started through valgrind by ctest (the
# build's test launcher), test discovery included.
#
# Left out: tests of a million elements, of a hundred thousand attributes and
# of 64 MiB strings, which valgrind makes take minutes each (they run plain and
# under the sanitizers all the same).
#   KIVXML_VALGRIND_EXCLUDE  ctest -E pattern (replaces the default)
#   KIVXML_VALGRIND_DIR      build directory (default build-valgrind)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KIVXML_VALGRIND_DIR:-$root/build-valgrind}"
exclude="${KIVXML_VALGRIND_EXCLUDE:-Million|HundredThousand|64MiB}"

"$root/scripts/install-deps" valgrind cmake make g++ libexpat1-dev libgtest-dev

launcher="valgrind;--error-exitcode=99;--leak-check=full"
launcher+=";--errors-for-leak-kinds=definite,indirect"
launcher+=";--show-leak-kinds=definite,indirect;--track-origins=yes;-q"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKIVXML_WERROR=ON -DKIVXML_SANITIZE=OFF \
  "-DCMAKE_CROSSCOMPILING_EMULATOR=$launcher"
cmake --build "$build" -j"$(nproc)"

ctest --test-dir "$build" -j"$(nproc)" -E "$exclude" --output-on-failure \
  --timeout 600
