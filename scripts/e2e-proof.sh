#!/usr/bin/env bash
# Runs the whole end-to-end suite on both desktops (labels e2e and wayland, together)
# ROUNDS times with two CPU-bound processes beside it and ROUNDS times on an otherwise
# idle machine, taking turns, each run with `ctest -j2`, every test once and no retries,
# and prints what every run saw. The build must be current
# (scripts/build.sh). Exits 1 if any run had a failure.
#
#   bash scripts/e2e-proof.sh [ROUNDS]      (default 5)
#
# Each run's log is kept in <build>/e2e-proof/.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-5}
build_dir=${ORVIK_BUILD_DIR:-build}
logs="$build_dir/e2e-proof"
mkdir -p "$logs"

load_pids=()
stop_load() {
  if ((${#load_pids[@]})); then
    kill "${load_pids[@]}" 2>/dev/null || true
    wait "${load_pids[@]}" 2>/dev/null || true
  fi
  load_pids=()
}
trap stop_load EXIT

failed_runs=0
summary=()
one_run() {
  local label=$1 n=$2 log="$logs/$1-$2.log" start end status=0
  start=$(date +%s)
  (cd "$build_dir" && ctest -L '^(e2e|wayland)$' -j2 --timeout 300 --output-on-failure) >"$log" 2>&1 || status=$?
  end=$(date +%s)
  local line
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of' "$log" | tail -1 || true)
  summary+=("$label run $n: ${line:-no summary} ($((end - start)) s)")
  echo "${summary[-1]}"
  if ((status != 0)); then
    failed_runs=$((failed_runs + 1))
    grep -E '^\s+[0-9]+ - ' "$log" | grep -v '(Skipped)$' | sed 's/^/    failed: /' || true
  fi
}

# Loaded and idle runs take turns, so that a proof cut short still has both kinds.
for n in $(seq "$rounds"); do
  # Two processes that keep a processor each busy for the whole run.
  for _ in 1 2; do
    sh -c 'while :; do :; done' &
    load_pids+=($!)
  done
  one_run loaded "$n"
  stop_load
  one_run idle "$n"
done

echo
printf '%s\n' "${summary[@]}"
echo "e2e proof: $((2 * rounds)) runs, $failed_runs with failures"
((failed_runs == 0))
