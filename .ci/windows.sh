#!/usr/bin/env bash
# CI: cross-builds kivXML.dll and the test suite for 32-bit Windows and for
# 64-bit Windows, and runs each suite under Wine (wine64 for the 64-bit one).
# Installs its own packages; a fresh build folder every run, so nothing is
# cached between runs. Exits non-zero on any failure.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/kivxml-windows.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The pinned libexpat from ../shared/deps beside the clone (CI has no network
# to fetch it), unless the caller names another copy.
export KIVXML_EXPAT_SOURCE="${KIVXML_EXPAT_SOURCE:-$repo/../shared/deps}"

rc=0
for target in ${KIVXML_WINDOWS_TARGETS:-i686 x86_64}; do
  build=$work/$target
  start=$SECONDS
  "$repo/scripts/build-windows" "$target" "$build"
  built=$SECONDS
  "$repo/scripts/test-windows" "$target" "$build" || rc=1
  end=$SECONDS
  size=$(stat -c %s "$build/bin/kivXML.dll")
  echo "== windows $target: kivXML.dll ${size} bytes; build $((built - start)) s, tests $((end - built)) s, total $((end - start)) s"

  # The release zip from the same build, checked as a user who has only the zip.
  zip=win32
  [[ $target == x86_64 ]] && zip=win64
  zip_start=$SECONDS
  KIVXML_DIST_DIR=$build/dist "$repo/scripts/package-windows" "$zip" "$build" &&
    "$repo/tests/windows/test-zip" "$zip" "$build"/dist/kivXML-*-"$zip".zip || rc=1
  echo "== windows $target: zip $(stat -c %s "$build"/dist/kivXML-*-"$zip".zip 2>/dev/null || echo none) bytes; package and zip test $((SECONDS - zip_start)) s"
done
exit $rc
