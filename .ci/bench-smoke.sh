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

/usr/bin/python3 "$root/.ci/check_bench_smoke.py" "$build"
