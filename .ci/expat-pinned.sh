#!/usr/bin/env bash
# CI: the Linux suite once more, against the pinned upstream libexpat linked
# in statically (the build the Windows DLL uses), so both libexpat lines meet
# the same expectations on the same platform; then upstream's own test suite
# (tests/runtests) on the very source the library was built from, every patch
# of cmake/expat-patches applied. The pinned tarball comes from
# ../shared/deps beside the clone unless KIVXML_EXPAT_SOURCE names it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source="${KIVXML_EXPAT_SOURCE:-$root/../shared/deps}"
build="$root/build-ci-expat"
"$root/scripts/install-deps" cmake make g++ libgtest-dev patch binutils
"$root/scripts/test" "$build" -DKIVXML_EXPAT_SOURCE="$source"

patched=$(sed -n 's/^KIVXML_EXPAT_BUILT_SOURCE:INTERNAL=//p' "$build/CMakeCache.txt")
[[ -f $patched/tests/runtests.c ]] || {
  echo "expat-pinned: no libexpat source with its tests in $build" >&2
  exit 1
}
upstream="$build-upstream"
start=$SECONDS
mkdir -p "$upstream"
cmake -S "$patched" -B "$upstream" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DEXPAT_BUILD_TESTS=ON -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF \
  -DEXPAT_BUILD_DOCS=OFF -DEXPAT_ENABLE_INSTALL=OFF >"$upstream/configure.log" ||
  { cat "$upstream/configure.log"; exit 1; }
cmake --build "$upstream" -j"${KIVXML_JOBS:-$(nproc)}" --target runtests >"$upstream/build.log" ||
  { tail -40 "$upstream/build.log"; exit 1; }
(cd "$upstream" && ./tests/runtests)
echo "== expat-pinned: upstream's suite, patched, in $((SECONDS - start)) s"
