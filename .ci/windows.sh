#!/usr/bin/env bash
# CI: cross-builds kivXML.dll and the test suite for 32-bit Windows and runs
# the tests under Wine. Installs its own packages; a fresh build folder every
# run, so nothing is cached between runs. Exits non-zero on any failure.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(mktemp -d "${TMPDIR:-/tmp}/kivxml-windows.XXXXXX")
trap 'rm -rf "$build"' EXIT

# The pinned libexpat from ../shared/deps beside the clone (CI has no network
# to fetch it), unless the caller names another copy.
export KIVXML_EXPAT_SOURCE="${KIVXML_EXPAT_SOURCE:-$repo/../shared/deps}"

start=$SECONDS
"$repo/scripts/build-windows" "$build"
built=$SECONDS
rc=0
"$repo/scripts/test-windows" "$build" || rc=$?
end=$SECONDS

size=$(stat -c %s "$build/bin/kivXML.dll")
echo "== windows: kivXML.dll ${size} bytes; build $((built - start)) s, tests $((end - built)) s, total $((end - start)) s"
exit $rc
