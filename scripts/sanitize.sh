#!/usr/bin/env bash
# The portable library and its unit tests, then the program itself in a selection of
# end-to-end tests, under AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer
# (every finding fatal). Uses the fuzzing build directory (build-fuzz/, clang 19), whose
# code is already instrumented.
#
# The end-to-end tests run the instrumented program with ORVIK_E2E_LEAK_CHECK=1: each test
# ends it with a whole shutdown, and a leak report fails the test unless every stack in it
# runs through a system library of tests/e2e/lsan.supp (fontconfig and the like, which
# keep what they load for the process). ORVIK_LEAK_E2E picks the tests (a ctest -R
# expression); the default, the bridge's and the program's life-cycle tests, adds about
# ten minutes (mostly the instrumented build) to CI.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${ORVIK_FUZZ_BUILD_DIR:-build-fuzz}
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-19 \
  -DORVIK_FUZZ=ON -DORVIK_BUILD_BENCH=OFF "${launcher[@]}" ${ORVIK_FUZZ_CMAKE_ARGS:-} >/dev/null
cmake --build "$build_dir" -j"$(nproc)" --target orvik_unit_tests
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export ASAN_SYMBOLIZER_PATH=${ASAN_SYMBOLIZER_PATH:-/usr/lib/llvm-19/bin/llvm-symbolizer}
# The JavaScript engine that judges page scripts keeps some allocations for the process.
LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/fuzz/lsan.supp} \
  ctest --test-dir "$build_dir" -L unit -j"$(nproc)" --output-on-failure --timeout 300

cmake --build "$build_dir" -j"$(nproc)" --target orvik_e2e_tests
# Not Memory.*: its bounds do not hold under the sanitizer's quarantine of freed memory.
selection=${ORVIK_LEAK_E2E:-'^(Bridge\.|Foundation\.)'}
# Leaks end the program with status 23 (kLeakExitStatus in tests/e2e/harness.hpp).
ORVIK_E2E_LEAK_CHECK=1 \
  LSAN_OPTIONS=suppressions=$PWD/tests/e2e/lsan.supp:exitcode=23 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=$PWD/tests/e2e/ubsan.supp \
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_odr_violation=0 \
  ctest --test-dir "$build_dir" -L e2e -R "$selection" -j"$(nproc)" --output-on-failure --timeout 600
