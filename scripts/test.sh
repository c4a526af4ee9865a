#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test once: the unit tests and
# the end-to-end tests (each starts its own Xvfb, window manager, session bus and
# accessibility bus, on ports chosen at run time, so they run side by side), then the
# unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer, and the fuzz
# targets: every corpus replayed, then a fixed-seed run of ORVIK_FUZZ_SECONDS (default
# 20) per target. No test is retried: one that cannot pass every time is a fault to fix.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
(cd "${ORVIK_BUILD_DIR:-build}" && ctest -j"$(nproc)" --output-on-failure --timeout 300)
bash scripts/sanitize.sh
bash scripts/fuzz.sh --ci "${ORVIK_FUZZ_SECONDS:-20}"
