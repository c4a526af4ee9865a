#!/usr/bin/env bash
# Sets up the machine, builds the program and runs it. This machine has no internet, so
# the run uses the demo variant: the same program, whose web origin is a local https
# server serving demo/page/. On a desktop (Wayland or X11) it opens the window there; without
# one it runs under Xvfb and saves a screenshot once the page says it has loaded.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# Only what the run needs: the program, its demo variant, the demo server and the page API
# module the demo page imports (scripts/test.sh builds everything, tests included).
ORVIK_BUILD_TARGETS="orvik-mirevault-app orvik-mirevault-app-demo orvik-demo-server orvik_page_api" \
  bash scripts/build.sh
build=$(pwd)/${ORVIK_BUILD_DIR:-build}

pids=()
kill_tree() {
  local child
  for child in $(pgrep -P "$1" || true); do kill_tree "$child"; done
  kill "$1" 2>/dev/null || true
}
cleanup() { for p in "${pids[@]}"; do kill_tree "$p"; done; }
trap cleanup EXIT

# Waits until a condition (the command after `seconds` and `what`) holds, for at most
# `seconds`. A condition that answers 2 can no longer come true: the wait ends at once.
# Says what did not happen when it fails.
deadline() {
  local seconds=$1 what=$2 end status
  shift 2
  end=$((SECONDS + seconds))
  while :; do
    status=0
    "$@" || status=$?
    if ((status == 0)); then return 0; fi
    if ((status == 2)); then return 1; fi
    if ((SECONDS >= end)); then
      echo "run.sh: $what did not happen within $seconds s" >&2
      return 1
    fi
    sleep 0.1
  done
}

# The demo console imports the page API module, built into build/page-api/dist. The
# server prints a line once it listens, and "loaded <what>" when a page says it has loaded.
server_log=$build/demo-server.log
: >"$server_log"
"$build/demo/orvik-demo-server" 47800 "${ORVIK_DEMO_DIR:-$(pwd)/demo/page}" "/page-api/=$build/page-api/dist" \
  >"$server_log" &
server=$!
pids+=("$server")
server_up() {
  kill -0 "$server" 2>/dev/null || { echo "run.sh: the demo server ended" >&2; return 2; }
  grep -q '^demo origin ' "$server_log"
}
deadline 30 "the demo server's start" server_up
head -n1 "$server_log"

# The user's own desktop, Wayland or X11: GTK opens the one the session names (Wayland
# first when both are there, as on a desktop with Xwayland).
wayland_socket=${WAYLAND_DISPLAY:-}
if [ -n "$wayland_socket" ] && [ "${wayland_socket#/}" = "$wayland_socket" ]; then
  wayland_socket=${XDG_RUNTIME_DIR:-/nonexistent}/$wayland_socket
fi
if { [ -n "${WAYLAND_DISPLAY:-}" ] && [ -S "$wayland_socket" ]; } || [ -n "${DISPLAY:-}" ]; then
  have_display=1
else
  have_display=
fi
if [ -n "$have_display" ] && [ -z "${ORVIK_HEADLESS:-}" ]; then
  exec_status=0
  "$build/demo/orvik-mirevault-app-demo" || exec_status=$?
  exit "$exec_status"
fi

echo "No display: running the window under Xvfb."
display_file=$(mktemp)
Xvfb -displayfd 1 -screen 0 "${ORVIK_DEMO_SCREEN:-1400x900}x24" -nolisten tcp >"$display_file" 2>/dev/null &
pids+=($!)
for _ in $(seq 50); do [ -s "$display_file" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$display_file")"
rm -f "$display_file"
openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)
export NO_AT_BRIDGE=1
export HOME=${ORVIK_DEMO_HOME:-$build/demo-home}
mkdir -p "$HOME/.config"
# A fresh desktop user's folders, so that the console shows where they are.
if [ ! -e "$HOME/.config/user-dirs.dirs" ]; then
  cat >"$HOME/.config/user-dirs.dirs" <<'DIRS'
XDG_DESKTOP_DIR="$HOME/Desktop"
XDG_DOWNLOAD_DIR="$HOME/Downloads"
XDG_TEMPLATES_DIR="$HOME/Templates"
XDG_PUBLICSHARE_DIR="$HOME/Public"
XDG_DOCUMENTS_DIR="$HOME/Documents"
XDG_MUSIC_DIR="$HOME/Music"
XDG_PICTURES_DIR="$HOME/Pictures"
XDG_VIDEOS_DIR="$HOME/Videos"
DIRS
fi
dbus-run-session -- "$build/demo/orvik-mirevault-app-demo" &
program=$!
pids+=("$program")
shot=$build/demo-screenshot.png
rm -f "$shot"
if [ -n "${ORVIK_DEMO_WINDOW:-}" ]; then
  # A taller window, to show all of the page at once (scripts/readme-screenshot.sh).
  window_shown() {
    window=$(xdotool search --onlyvisible --name '^Mirevault Orvik$' 2>/dev/null | head -n1 || true)
    [ -n "$window" ]
  }
  deadline 60 "the demo window's showing" window_shown
  xdotool windowsize "$window" ${ORVIK_DEMO_WINDOW/x/ }
fi
# The screenshot is taken once the page has said it has loaded: every section shows its
# answers and has been drawn (demo/page/index.html); ORVIK_DEMO_READY names another
# "loaded" line to wait for (scripts/readme-screenshot.sh).
ready=${ORVIK_DEMO_READY:-console}
page_loaded() {
  kill -0 "$program" 2>/dev/null || { echo "run.sh: the program ended" >&2; return 2; }
  grep -qx "loaded $ready" "$server_log"
}
if ! deadline "${ORVIK_DEMO_DEADLINE:-180}" "the demo page's \"loaded $ready\"" page_loaded; then
  import -window root "$build/demo-failed.png" 2>/dev/null &&
    echo "run.sh: what the screen showed then: $build/demo-failed.png" >&2
  exit 1
fi
import -window root "$shot"
echo "Screenshot of the running program: $shot"
