#!/usr/bin/env bash
# Installs kivXML into a fresh temporary prefix and builds programs outside the
# tree against it (find_package, pkg-config, add_subdirectory), with g++ and
# with clang; the README's examples are among them. Exits non-zero when any
# check fails.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

"$root/scripts/install-deps" cmake g++ clang pkg-config libexpat1-dev binutils

status=0
for pair in gcc:g++ clang:clang++; do
  echo "### consumers with ${pair%%:*}"
  CC=${pair%%:*} CXX=${pair##*:} bash "$root/tests/consumers/run.sh" || status=1
done
exit $status
