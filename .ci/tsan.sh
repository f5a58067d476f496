#!/usr/bin/env bash
# The threads test under ThreadSanitizer: eight threads parse, copy, edit,
# move and free trees of their own through the exports, and free trees made
# on another thread; the page allocator's test, whose trees share pages and
# are freed on two threads at once; and the process test, which forks
# hundreds of children from a parent whose threads parse, free and pass
# large values through the spare block (built with clang). Any data race in
# the library, or a child that hangs on a lock, fails the step.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KIVXML_TSAN_DIR:-$root/build-ci-tsan}"

"$root/scripts/install-deps" cmake make g++ clang libclang-rt-14-dev libexpat1-dev libgtest-dev \
  pkg-config util-linux

flags="-fsanitize=thread -g -O1"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIVXML_WERROR=ON \
  -DKIVXML_BUILD_TOOLS=OFF -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread
cmake --build "$build" -j"${KIVXML_JOBS:-$(nproc)}" --target reliability_threads_test \
  kivxml_page_tests kivxml_reserve_tests
# The fork test with clang's runtime: g++ 12's does not hold its own
# allocator's locks across fork, so a forked child of the threaded parent
# could hang inside the sanitizer's malloc (seen twice in 2,400
# forks), which says nothing of the library. The test links the library's
# objects, which clang's runtime needs (it links into programs only).
CC=clang CXX=clang++ cmake -S "$root" -B "$build-clang" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKIVXML_WERROR=ON -DKIVXML_BUILD_TOOLS=OFF -DCMAKE_C_FLAGS="$flags" \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread
cmake --build "$build-clang" -j"${KIVXML_JOBS:-$(nproc)}" --target kivxml_process_tests

# Recent kernels randomise mmap over more bits than ThreadSanitizer's shadow
# layout allows; running without address randomisation avoids its refusal.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
setarch "$(uname -m)" -R "$build/tests/reliability_threads_test"
setarch "$(uname -m)" -R "$build/tests/kivxml_page_tests"
setarch "$(uname -m)" -R "$build/tests/kivxml_reserve_tests"
setarch "$(uname -m)" -R "$build-clang/tests/kivxml_process_tests"
