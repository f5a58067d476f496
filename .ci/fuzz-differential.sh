#!/usr/bin/env bash
# CI: the differential fuzz target, the library on the pinned libexpat (with
# our patches, itself fuzzed and sanitized) against the library on the
# system's libexpat in a peer process, for a bounded time. Both parse the
# same bytes in the same pieces; any difference in acceptance or in the tree
# is a finding and fails the run, and the input is printed as hex.
#   KIVXML_FUZZ_SECONDS  run time (default 60)
#   KIVXML_FUZZ_DIR      prefix of the two build folders (default
#                        build-fuzz-differential in the tree)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KIVXML_FUZZ_DIR:-$root/build-fuzz-differential}"
seconds="${KIVXML_FUZZ_SECONDS:-60}"
source="${KIVXML_EXPAT_SOURCE:-$root/../shared/deps}"
jobs="${KIVXML_JOBS:-$(nproc)}"

"$root/scripts/install-deps" clang libclang-rt-14-dev cmake make patch xz-utils \
  libexpat1-dev xxd

start=$SECONDS
configure() {
  CC=clang CXX=clang++ cmake -S "$root" -B "$1" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKIVXML_WERROR=ON -DKIVXML_BUILD_FUZZ=ON -DKIVXML_BUILD_TESTS=OFF \
    -DKIVXML_BUILD_TOOLS=OFF -DKIVXML_BUILD_BENCH=OFF "${@:2}" >"$1.configure.log" ||
    { cat "$1.configure.log"; exit 1; }
  grep -E '^-- (libexpat|  patched)' "$1.configure.log" || true
}
configure "$build-pinned" -DKIVXML_EXPAT_SOURCE="$source"
configure "$build-system"
cmake --build "$build-pinned" -j"$jobs" --target kivxml_fuzz_differential
cmake --build "$build-system" -j"$jobs" --target kivxml_fuzz_peer
built=$SECONDS

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus"
# The seeds of the parse-and-write target have the same layout.
if KIVXML_FUZZ_PEER="$build-system/fuzz/kivxml_fuzz_peer" \
  "$build-pinned/fuzz/kivxml_fuzz_differential" -max_total_time="$seconds" \
  -timeout=20 -rss_limit_mb=2560 -print_final_stats=1 -artifact_prefix="$work/" \
  "$work/corpus" "$root/fuzz/corpus/differential" "$root/fuzz/corpus/parse_write" \
  >"$work/log" 2>&1; then
  runs=$(grep -m1 '^stat::number_of_executed_units' "$work/log" | awk '{print $2}')
  echo "fuzz-differential: no finding in ${seconds}s (${runs:-?} runs)"
  echo "== fuzz-differential: build $((built - start)) s, run $((SECONDS - built)) s"
else
  echo "fuzz-differential: FINDING" >&2
  grep -v -E '^#[0-9]+.*(NEW|REDUCE|pulse|RELOAD)' "$work/log" | tail -60 >&2
  for a in "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-*; do
    [ -e "$a" ] || continue
    echo "fuzz-differential: input $(basename "$a"):" >&2
    xxd "$a" | head -40 >&2
  done
  exit 1
fi
