#!/usr/bin/env bash
# Builds the fuzz targets (clang 19, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, in build-fuzz/) and runs each for a chosen time.
#
#   bash scripts/fuzz.sh [--ci] [SECONDS] [TARGET...]
#
# SECONDS per target (default 60); TARGET names without the fuzz_ prefix (default: all,
# see tests/fuzz/). Each run starts from the seeds in tests/fuzz/corpus/<target>/ plus
# what earlier runs found (build-fuzz/corpus/<target>/, where new inputs go). A crash,
# leak, sanitizer report or broken invariant stops that target, leaves the input in
# build-fuzz/findings/<target>/ and makes the script exit with status 1 after the rest
# have run.
#
# Development runs use a fresh random seed each time: that is how new faults are found,
# and what one finds is added to tests/fuzz/corpus/<target>/ with its fix. --ci judges
# the code rather than the luck of one run: it first replays every input of every corpus
# (the committed seeds and past findings, and build-fuzz/corpus/ when present), then
# fuzzes from the committed seeds alone with a fixed seed (ORVIK_FUZZ_SEED, default 1),
# writing new inputs to a scratch directory, so that the same tree explores the same
# inputs on every machine (a slower machine only stops earlier along the same path).
set -euo pipefail
cd "$(dirname "$0")/.."
ci=0
if [[ ${1:-} == --ci ]]; then
  ci=1
  shift
fi
seconds=${1:-60}
shift || true
build_dir=${ORVIK_FUZZ_BUILD_DIR:-build-fuzz}

cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-19 \
  -DORVIK_FUZZ=ON -DORVIK_BUILD_BENCH=OFF ${ORVIK_FUZZ_CMAKE_ARGS:-} >/dev/null
targets=("$@")
if ((${#targets[@]} == 0)); then
  cmake --build "$build_dir" -j"$(nproc)" --target orvik_fuzzers
  for f in tests/fuzz/*_fuzz.cpp; do
    name=$(basename "$f" _fuzz.cpp)
    targets+=("$name")
  done
else
  # Only the targets named.
  cmake --build "$build_dir" -j"$(nproc)" --target "${targets[@]/#/fuzz_}"
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# The JavaScript engine that judges page scripts keeps some allocations for the process.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/fuzz/lsan.supp}
export ASAN_SYMBOLIZER_PATH=${ASAN_SYMBOLIZER_PATH:-/usr/lib/llvm-19/bin/llvm-symbolizer}
failed=()
# The input that stopped a run, with the first lines of its report.
report_failure() {
  local t=$1 log=$2
  echo "FAILED, see $log"
  grep -E 'ERROR|invariant failed|runtime error|SUMMARY|Running: ' "$log" | head -6 | sed 's/^/    /'
  failed+=("$t")
}
for t in "${targets[@]}"; do
  corpus="$build_dir/corpus/$t"
  findings="$build_dir/findings/$t"
  mkdir -p "$corpus" "$findings" "tests/fuzz/corpus/$t"
  log="$build_dir/findings/$t.log"
  # Targets that judge scripts with the JavaScript engine skip libFuzzer's leak check
  # after every input (the engine's heap makes each check slow); the code they reach
  # is checked for leaks by the other targets and by the sanitized unit tests.
  leaks=1
  if grep -q js_oracle "tests/fuzz/${t}_fuzz.cpp"; then leaks=0; fi
  fuzzer="$build_dir/tests/fuzz/fuzz_$t"
  common=(-timeout=20 -rss_limit_mb=4096 -detect_leaks=$leaks -artifact_prefix="$findings/")
  if ((ci)); then
    # Every known input once: the seeds, past findings kept as seeds, and what earlier
    # runs on this machine found.
    inputs=()
    while IFS= read -r -d '' f; do inputs+=("$f"); done < <(find "tests/fuzz/corpus/$t" "$corpus" -type f -print0 | sort -z)
    printf 'replay %-16s %s inputs ... ' "$t" "${#inputs[@]}"
    if ((${#inputs[@]} == 0)) || "$fuzzer" "${common[@]}" "${inputs[@]}" >"$log" 2>&1; then
      echo ok
    else
      report_failure "$t" "$log"
      continue
    fi
    scratch=$(mktemp -d)
    printf 'fuzz %-18s %ss, seed %s ... ' "$t" "$seconds" "${ORVIK_FUZZ_SEED:-1}"
    if "$fuzzer" -seed="${ORVIK_FUZZ_SEED:-1}" -max_total_time="$seconds" -print_final_stats=1 "${common[@]}" \
        "$scratch" "tests/fuzz/corpus/$t" >"$log" 2>&1; then
      runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
      echo "ok (${runs:-?} runs)"
    else
      report_failure "$t" "$log"
    fi
    rm -rf "$scratch"
    continue
  fi
  printf 'fuzz %-18s %ss ... ' "$t" "$seconds"
  if "$fuzzer" -max_total_time="$seconds" -print_final_stats=1 "${common[@]}" "$corpus" "tests/fuzz/corpus/$t" \
      >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    echo "ok (${runs:-?} runs)"
  else
    report_failure "$t" "$log"
  fi
done
if ((${#failed[@]})); then
  echo "fuzz: failing targets: ${failed[*]}"
  exit 1
fi
