#!/usr/bin/env bash
# Refreshes the README's picture of the demo console (docs/demo-console.png): runs the
# demo without a display (scripts/run.sh under Xvfb) in a window tall enough for the whole
# console and keeps the window, trimmed of the empty screen around it. For the picture the
# console presses its menu and emit buttons once, as a visitor would; everything else it
# shows at load. Run it again whenever demo/page/ changes.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${ORVIK_BUILD_DIR:-build}
pages=$(mktemp -d)
trap 'rm -rf "$pages"' EXIT
cp -r demo/page/. "$pages/"
press='<script>addEventListener("load", () => setTimeout(() => { for (const id of ["menu", "emit"]) document.getElementById(id).click(); }, 1500));</script>'
sed -i "s#</body>#${press}</body>#" "$pages/index.html"
ORVIK_HEADLESS=1 ORVIK_DEMO_DIR=$pages ORVIK_DEMO_SCREEN=1400x1500 ORVIK_DEMO_WINDOW=1200x1420 \
  ORVIK_DEMO_SECONDS=${ORVIK_DEMO_SECONDS:-10} bash scripts/run.sh
convert "$build/demo-screenshot.png" -trim +repage docs/demo-console.png
echo "README screenshot: docs/demo-console.png"
