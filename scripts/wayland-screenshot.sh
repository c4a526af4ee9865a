#!/usr/bin/env bash
# Takes docs/demo-wayland.png: the demo (scripts/run.sh) on a Wayland desktop, weston 10
# headless with the pixman renderer, shot with the compositor's own weston-screenshooter
# (which weston offers to clients only with --debug). The program sees no X display.
set -euo pipefail
cd "$(dirname "$0")/.."
runtime=$(mktemp -d)
chmod 700 "$runtime"
shots=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do pkill -P "$p" 2>/dev/null || true; kill "$p" 2>/dev/null || true; done
  rm -rf "$runtime" "$shots"
}
trap cleanup EXIT
export XDG_RUNTIME_DIR=$runtime WAYLAND_DISPLAY=wayland-demo
unset DISPLAY
weston --backend=headless-backend.so --use-pixman --width=1400 --height=900 --socket="$WAYLAND_DISPLAY" \
  --idle-time=0 --no-config --debug >"$runtime/weston.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -S "$runtime/$WAYLAND_DISPLAY" ] && break; sleep 0.1; done
server_log=$(pwd)/${ORVIK_BUILD_DIR:-build}/demo-server.log
rm -f "$server_log"
HOME=${ORVIK_DEMO_HOME:-$(pwd)/${ORVIK_BUILD_DIR:-build}/demo-home} dbus-run-session -- bash scripts/run.sh &
pids+=($!)
# The console says it has loaded (every section answered and drawn) on the demo server's
# log; run.sh builds first, hence the long deadline.
end=$((SECONDS + ${ORVIK_DEMO_DEADLINE:-900}))
until grep -qx 'loaded console' "$server_log" 2>/dev/null; do
  if ((SECONDS >= end)); then
    echo "wayland-screenshot.sh: the console did not say it had loaded" >&2
    exit 1
  fi
  sleep 0.1
done
(cd "$shots" && weston-screenshooter)
convert "$shots"/wayland-screenshot-*.png -trim +repage docs/demo-wayland.png
echo "Wayland screenshot: docs/demo-wayland.png"
