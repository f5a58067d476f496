#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (address and undefined-behaviour
# sanitizers) and runs each over its seed corpus for a bounded time, all at
# once, so the step takes one target's time. Any crash, leak, sanitizer report or failed check is a finding and
# fails the run; the input that caused it is printed as hex.
#   KIVXML_FUZZ_SECONDS  time per target (default 60)
#   KIVXML_FUZZ_DIR      build directory (default build-fuzz in the tree)
#   KIVXML_JOBS          build jobs (default nproc)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KIVXML_FUZZ_DIR:-$root/build-fuzz}"
seconds="${KIVXML_FUZZ_SECONDS:-60}"

"$root/scripts/install-deps" clang libclang-rt-14-dev cmake make libexpat1-dev xxd

CC=clang CXX=clang++ cmake -S "$root" -B "$build" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIVXML_WERROR=ON -DKIVXML_BUILD_FUZZ=ON \
  -DKIVXML_BUILD_TESTS=OFF -DKIVXML_BUILD_TOOLS=OFF -DKIVXML_BUILD_BENCH=OFF
cmake --build "$build" -j"${KIVXML_JOBS:-$(nproc)}" --target kivxml_fuzz

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
targets=(parse_write calls gathered)
pids=()
for t in "${targets[@]}"; do
  mkdir -p "$work/$t"
  # The seed corpus is read, new inputs go to a scratch directory.
  "$build/fuzz/kivxml_fuzz_$t" -max_total_time="$seconds" -timeout=20 \
    -rss_limit_mb=2560 -print_final_stats=1 -artifact_prefix="$work/$t-" \
    "$work/$t" "$root/fuzz/corpus/$t" >"$work/$t.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  t="${targets[$i]}"
  if wait "${pids[$i]}"; then
    runs=$(grep -m1 '^stat::number_of_executed_units' "$work/$t.log" | awk '{print $2}')
    echo "fuzz: $t: no finding in ${seconds}s (${runs:-?} runs)"
  else
    failed=1
    echo "fuzz: $t: FINDING" >&2
    grep -v -E '^#[0-9]+.*(NEW|REDUCE|pulse|RELOAD)' "$work/$t.log" | tail -60 >&2
    for a in "$work/$t"-*; do
      [ -e "$a" ] || continue
      echo "fuzz: $t: input $(basename "$a"):" >&2
      xxd "$a" | head -40 >&2
    done
  fi
done
exit "$failed"
