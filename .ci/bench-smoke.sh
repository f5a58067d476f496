#!/usr/bin/env bash
# Builds the benchmarks and runs every one of them once on tiny corpora, so
# that they cannot rot. Timings here mean nothing; scripts/run-bench makes the
# real run. Exits non-zero when anything fails to build or a benchmark errs.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KIVXML_BENCH_SMOKE_DIR:-$root/build-bench-smoke}"

"$root/scripts/install-deps" libbenchmark-dev libpugixml-dev libtinyxml2-dev libxml2-dev \
  libexpat1-dev pkg-config cmake g++

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKIVXML_WERROR=ON \
  -DKIVXML_BUILD_BENCH=ON -DKIVXML_BUILD_TESTS=OFF -DKIVXML_BUILD_TOOLS=OFF
cmake --build "$build" -j"$(nproc)" --target kivxml_bench kivxml_bench_memory \
  kivxml_gen_corpus

corpus="$build/corpus-smoke"
rm -rf "$corpus"
"$build/bench/kivxml_gen_corpus" "$corpus" --scale=0.001 --no-real

out="$build/bench-smoke.json"
"$build/bench/kivxml_bench" --corpus="$corpus" --free-iterations=1 \
  --benchmark_min_time=0.001 --benchmark_out="$out" \
  --benchmark_out_format=json

# A benchmark that skipped with an error still exits 0: look for errors. A peer
# refusing a document is its own limit (tinyxml2 caps the nesting depth), not
# a fault here, and is only shown.
if grep '"error_message"' "$out" | grep -v 'rejected the document' | grep -q .; then
  echo "bench-smoke: a benchmark reported an error:" >&2
  grep -B12 '"error_message"' "$out" | grep -E '"(name|error_message)"' >&2 || true
  exit 1
fi
grep -B12 '"error_message"' "$out" | grep '"name"' |
  sed -E 's/.*"name": "([^"]*)".*/bench-smoke: peer refused the document: \1/' || true
count=$(grep -c '"run_type": "iteration"' "$out" || true)
if [ "$count" -eq 0 ]; then
  echo "bench-smoke: no benchmark ran" >&2
  exit 1
fi

"$build/bench/kivxml_bench_memory" "$corpus/records.xml"
echo "bench-smoke: $count benchmarks ran"
