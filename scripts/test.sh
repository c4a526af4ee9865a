#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test: the unit tests, then the
# end-to-end tests (each starts its own Xvfb, window manager and session bus), then the
# unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer, and a short
# run of every fuzz target (ORVIK_FUZZ_SECONDS each, default 20).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
(cd "${ORVIK_BUILD_DIR:-build}" && ctest -j"$(nproc)" --output-on-failure --timeout 300 --repeat until-pass:2)
bash scripts/sanitize.sh
bash scripts/fuzz.sh "${ORVIK_FUZZ_SECONDS:-20}"
