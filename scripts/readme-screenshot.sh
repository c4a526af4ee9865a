#!/usr/bin/env bash
# Refreshes the README's picture of the demo console (docs/demo-console.png): runs the
# demo without a display (scripts/run.sh under Xvfb) and keeps the window, trimmed of the
# empty screen around it. Run it again whenever demo/ changes.
set -euo pipefail
cd "$(dirname "$0")/.."
ORVIK_HEADLESS=1 ORVIK_DEMO_SECONDS=${ORVIK_DEMO_SECONDS:-10} bash scripts/run.sh
build=${ORVIK_BUILD_DIR:-build}
convert "$build/demo-screenshot.png" -trim +repage docs/demo-console.png
echo "README screenshot: docs/demo-console.png"
