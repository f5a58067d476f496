#!/usr/bin/env bash
# CI: cross-builds kivXML.dll and the test suite for 32-bit Windows and runs
# the tests under Wine. Installs its own packages; a fresh build folder every
# run, so nothing is cached between runs. Exits non-zero on any failure.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(mktemp -d "${TMPDIR:-/tmp}/kivxml-windows.XXXXXX")
trap 'rm -rf "$build"' EXIT

start=$SECONDS
"$repo/scripts/build-windows" "$build"
built=$SECONDS
rc=0
"$repo/scripts/test-windows" "$build" || rc=$?
end=$SECONDS

size=$(stat -c %s "$build/bin/kivXML.dll")
echo "== windows: kivXML.dll ${size} bytes; build $((built - start)) s, tests $((end - built)) s, total $((end - start)) s"

# The release zip from the same build, checked as a user who has only the zip.
zip_start=$SECONDS
KIVXML_DIST_DIR=$build/dist "$repo/scripts/package-windows" win32 "$build" &&
  "$repo/tests/windows/test-zip" win32 "$build"/dist/kivXML-*-win32.zip || rc=1
echo "== windows: zip $(stat -c %s "$build"/dist/kivXML-*-win32.zip 2>/dev/null || echo none) bytes; package and zip test $((SECONDS - zip_start)) s"
exit $rc
