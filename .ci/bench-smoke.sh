#!/usr/bin/env bash
# Builds the benchmarks and runs every one of them once on tiny corpora, so
# that they cannot rot: the loop benchmarks, the memory measurement, the
# parse in fresh processes, the edit loop, the report and its charts (written
# into the build directory, not docs/). Timings here mean nothing;
# scripts/run-bench makes the real run. Exits non-zero when anything fails to
# build or a benchmark errs.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KIVXML_BENCH_SMOKE_DIR:-$root/build-bench-smoke}"

"$root/scripts/install-deps" libbenchmark-dev libpugixml-dev libtinyxml2-dev libxml2-dev \
  libexpat1-dev pkg-config cmake g++ python3 python3-matplotlib

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKIVXML_WERROR=ON \
  -DKIVXML_BUILD_BENCH=ON -DKIVXML_BUILD_TESTS=OFF -DKIVXML_BUILD_TOOLS=OFF
cmake --build "$build" -j"$(nproc)" --target kivxml_bench kivxml_bench_memory \
  kivxml_bench_fresh kivxml_bench_edit kivxml_gen_corpus

/usr/bin/python3 "$root/scripts/run-bench" --skip-build --build-dir "$build" \
  --scale=0.001 --no-real --repetitions 1 --min-time 0.001 --free-iterations 1 \
  --fresh-repetitions 1 --edit-count 20000 --output "$build/PERFORMANCE.md"

out="$build/bench-results.json"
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
# Every library parsed in a fresh process, the edit loop sampled, a chart
# drawn for the records.
for lib in expat kivxml; do
  grep -q "\"$lib\"" "$build/bench-fresh.json" ||
    { echo "bench-smoke: no fresh-process parse by $lib" >&2; exit 1; }
done
grep -q '"samples"' "$build/bench-edit.json" ||
  { echo "bench-smoke: the edit loop left no samples" >&2; exit 1; }
[ -s "$build/PERFORMANCE-records.svg" ] ||
  { echo "bench-smoke: no chart drawn" >&2; exit 1; }
echo "bench-smoke: $count benchmarks ran"
