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
# Once the console has loaded, the buttons are pressed; once their answers show and have
# been drawn, the page says "loaded pressed", for which run.sh waits.
cat >"$pages/press.js" <<'PRESS'
addEventListener('demo-loaded', async () => {
  const $ = (id) => document.getElementById(id);
  for (const id of ['menu', 'emit']) $(id).click();
  while (!$('menuout').textContent.includes('items') || !$('events').textContent.includes('demo:ping ')) {
    await new Promise((next) => requestAnimationFrame(next));
  }
  await new Promise((drawn) => requestAnimationFrame(() => requestAnimationFrame(drawn)));
  fetch('/loaded?pressed', { method: 'POST', cache: 'no-store' });
});
PRESS
sed -i 's#</body>#<script src="/press.js"></script></body>#' "$pages/index.html"
ORVIK_HEADLESS=1 ORVIK_DEMO_DIR=$pages ORVIK_DEMO_SCREEN=1400x1500 ORVIK_DEMO_WINDOW=1200x1420 \
  ORVIK_DEMO_READY=pressed bash scripts/run.sh
convert "$build/demo-screenshot.png" -trim +repage docs/demo-console.png
echo "README screenshot: docs/demo-console.png"
