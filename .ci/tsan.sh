#!/usr/bin/env bash
# The threads test under ThreadSanitizer: eight threads parse, copy, edit,
# move and free trees of their own through the exports, and free trees made
# on another thread; the page allocator's test, whose trees share pages and
# are freed on two threads at once; and the process test's threads, which
# set and drop large values through the spare block (its fork test skips
# itself under a checker, whose malloc is not safe across fork, and runs in
# the plain builds). Any data race in the library fails the step.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KIVXML_TSAN_DIR:-$root/build-ci-tsan}"

"$root/scripts/install-deps" cmake make g++ libexpat1-dev libgtest-dev pkg-config util-linux

flags="-fsanitize=thread -g -O1"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIVXML_WERROR=ON \
  -DKIVXML_BUILD_TOOLS=OFF -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread
cmake --build "$build" -j"${KIVXML_JOBS:-$(nproc)}" --target reliability_threads_test \
  kivxml_page_tests kivxml_reserve_tests kivxml_process_tests
# Recent kernels randomise mmap over more bits than ThreadSanitizer's shadow
# layout allows; running without address randomisation avoids its refusal.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
setarch "$(uname -m)" -R "$build/tests/reliability_threads_test"
setarch "$(uname -m)" -R "$build/tests/kivxml_page_tests"
setarch "$(uname -m)" -R "$build/tests/kivxml_reserve_tests"
setarch "$(uname -m)" -R "$build/tests/kivxml_process_tests"
