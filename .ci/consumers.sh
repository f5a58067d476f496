#!/usr/bin/env bash
# Installs kivXML into a fresh temporary prefix and builds programs outside the
# tree against it (find_package, pkg-config, add_subdirectory), with g++ and
# with clang; the README's examples are among them. Exits non-zero when any
# check fails.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
  need=()
  for p in cmake g++ clang pkg-config libexpat1-dev binutils; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' ||
      need+=("$p")
  done
  if [ ${#need[@]} -gt 0 ]; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" >/dev/null
  fi
fi

status=0
for pair in gcc:g++ clang:clang++; do
  echo "### consumers with ${pair%%:*}"
  CC=${pair%%:*} CXX=${pair##*:} bash "$root/tests/consumers/run.sh" || status=1
done
exit $status
