#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test: the unit tests, then the
# end-to-end tests (each starts its own Xvfb, window manager and session bus).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
cd "${ORVIK_BUILD_DIR:-build}"
ctest -j"$(nproc)" --output-on-failure --timeout 300
