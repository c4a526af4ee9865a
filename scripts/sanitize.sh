#!/usr/bin/env bash
# The portable library and its unit tests under AddressSanitizer and
# UndefinedBehaviorSanitizer (every finding fatal). Uses the fuzzing build directory
# (build-fuzz/, clang 19), whose code is already instrumented for both.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${ORVIK_FUZZ_BUILD_DIR:-build-fuzz}
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-19 \
  -DORVIK_FUZZ=ON -DORVIK_BUILD_BENCH=OFF ${ORVIK_FUZZ_CMAKE_ARGS:-} >/dev/null
cmake --build "$build_dir" -j"$(nproc)" --target orvik_unit_tests
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# The JavaScript engine that judges page scripts keeps some allocations for the process.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/fuzz/lsan.supp}
export ASAN_SYMBOLIZER_PATH=${ASAN_SYMBOLIZER_PATH:-/usr/lib/llvm-19/bin/llvm-symbolizer}
ctest --test-dir "$build_dir" -L unit -j"$(nproc)" --output-on-failure --timeout 300
