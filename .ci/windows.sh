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
done
exit $rc
