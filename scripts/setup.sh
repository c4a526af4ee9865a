#!/usr/bin/env bash
# Installs every Debian package that building, running and testing the shell needs.
# Idempotent: packages already present are left alone, and the package lists are
# refreshed only when something is missing.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake pkg-config git ca-certificates
  clang-format clang-tidy
  # compiler cache for rebuilds (scripts/build.sh uses it when present)
  ccache
  # clang-tidy 14 cannot read libstdc++ 12's <expected>; 19 can (scripts/lint.sh)
  clang-tidy-19
  # fuzzing and sanitizer builds (scripts/fuzz.sh, scripts/sanitize.sh): clang 19 with
  # libFuzzer and its sanitizer runtimes, the symbolizer for readable reports, and
  # JavaScriptCore (with WebKitGTK) to check the scripts written into pages
  clang-19 libfuzzer-19-dev libclang-rt-19-dev llvm-19
  # libraries the program links
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev libdbus-1-dev
  libfmt-dev libboost-json1.81-dev
  # Unicode character properties; WebKitGTK already depends on the ICU runtime
  libicu-dev
  glib-networking
  # installation checks: the desktop entry and the AppStream metainfo validators
  desktop-file-utils appstream
  # unit tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # the native-stages benchmark compares simdjson's payload parse with Boost.JSON's
  libsimdjson-dev
  # end-to-end harness: a display, a window manager, a session bus, a certificate,
  # WebDriver, screenshots and window-manager control
  xvfb openbox dbus dbus-x11 openssl webkit2gtk-driver imagemagick x11-utils
  xdotool wmctrl at-spi2-core
  # double clicks sent to the X server in one batch (tests/support/x_clicks.cpp)
  libxtst-dev
  # the Wayland pass of the end-to-end tests and the demo on a Wayland desktop: weston
  # (its X11 backend inside Xvfb gives the tests a seat to drive), weston-screenshooter
  weston
  # xrandr: monitors made with --setmonitor for the window commands' monitor tests
  x11-xserver-utils
  # the accessibility probe of the menu tests reads the program through libatspi
  libatspi2.0-dev
  # xvfb-run (GTK-level host tests) needs xauth, which xvfb only recommends
  xauth
  # fonts so pages render legible text under Xvfb
  fonts-dejavu-core
  # the spelling checker's English dictionary, which the spelling test reads
  hunspell-en-us
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  echo "setup: installing ${missing[*]}"
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The page API module (page-api/) is built with TypeScript, pinned in its lockfile and
# installed from it. Node and npm come from Debian unless the machine already has them.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  echo "setup: installing nodejs npm"
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends nodejs npm
fi
page_api=$(cd "$(dirname "$0")/.." && pwd)/page-api
if [ ! -f "$page_api/node_modules/.package-lock.json" ] ||
  [ "$page_api/package-lock.json" -nt "$page_api/node_modules/.package-lock.json" ]; then
  echo "setup: installing the page API module's build tools (npm ci)"
  (cd "$page_api" && npm ci --no-audit --no-fund)
fi
