#!/usr/bin/env bash
# Checks of the installed tree and of the Debian package, run by CTest:
#   package_checks.sh install <build dir>   `cmake --install` into a temporary prefix
#   package_checks.sh deb <build dir>       `cpack -G DEB`, then the package's fields and files
# The expected identity comes from the environment CTest sets (ORVIK_APP_NAME, …).
set -uo pipefail
mode=$1
build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }
check() { # check <description> <command...>
  local what=$1
  shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}

# Checks shared by the install tree and the unpacked package, rooted at a prefix.
check_tree() {
  local prefix=$1
  local name=$ORVIK_PACKAGE_NAME
  local desktop=$prefix/share/applications/$name.desktop
  local metainfo=$prefix/share/metainfo/$ORVIK_APP_ID.metainfo.xml

  check "program in bin/" test -x "$prefix/bin/$name"
  check "resource directory lib/$ORVIK_APP_NAME" test -d "$prefix/lib/$ORVIK_APP_NAME"
  check "desktop file" test -f "$desktop"
  check "metainfo" test -f "$metainfo"

  local out
  if out=$(desktop-file-validate "$desktop" 2>&1) && [ -z "$out" ]; then
    pass "desktop-file-validate"
  else
    fail "desktop-file-validate: $out"
  fi
  if out=$(appstreamcli validate --no-net --explain "$metainfo" 2>&1); then
    pass "appstreamcli validate"
  else
    fail "appstreamcli validate: $out"
  fi

  field() { sed -n "s/^$1=//p" "$desktop"; }
  check "desktop Name is the app name" test "$(field Name)" = "$ORVIK_APP_NAME"
  check "desktop Exec runs the installed program" test "$(field Exec)" = "$name"
  check "desktop Icon names the themed icon" test "$(field Icon)" = "$name"
  # GTK's X11 window class is the program name with its first letter in capitals.
  check "StartupWMClass is the window's class" test "$(field StartupWMClass)" = "${name^}"

  local size dir px
  for size in 32x32:32x32 128x128:128x128 128x128@2:256x256 256x256:256x256; do
    dir=${size%%:*}
    px=${size#*:}
    local png=$prefix/share/icons/hicolor/$dir/apps/$name.png
    if [ -f "$png" ] && [ "$(identify -format '%wx%h' "$png" 2>/dev/null)" = "$px" ]; then
      pass "icon $dir is $px"
    else
      fail "icon $dir: expected a $px PNG at $png, got '$(identify -format '%wx%h' "$png" 2>&1)'"
    fi
  done
  # The logo, not an empty square: its centre is the teal disc, its corner transparent.
  local big=$prefix/share/icons/hicolor/256x256/apps/$name.png
  check "icon centre is the logo's teal" test "$(convert "$big" -format '%[hex:p{128,200}]' info: 2>/dev/null | cut -c1-6)" = "1F8A8A"
  check "icon corner is transparent" test "$(convert "$big" -format '%[fx:p{2,2}.a]' info: 2>/dev/null)" = "0"

  check "metainfo id is the app id" grep -q "<id>$ORVIK_APP_ID</id>" "$metainfo"
  check "metainfo launches the desktop file" grep -q "<launchable type=\"desktop-id\">$name.desktop</launchable>" "$metainfo"
  check "metainfo release is the version" grep -q "<release version=\"$ORVIK_VERSION\"" "$metainfo"
}

case $mode in
  install)
    if ! cmake --install "$build" --prefix "$work/root" >"$work/install.log" 2>&1; then
      cat "$work/install.log"
      fail "cmake --install"
    fi
    check_tree "$work/root"
    # A plain install carries the product only, never the demo or test variants.
    check "installed program is the product" grep -q -a "$ORVIK_PRODUCT_ORIGIN" "$work/root/bin/$ORVIK_PACKAGE_NAME"
    check "no test origin in the installed program" bash -c "! grep -q -a '$ORVIK_TEST_ORIGIN' '$work/root/bin/$ORVIK_PACKAGE_NAME'"
    check "nothing but bin, lib and share" test "$(ls "$work/root" | tr '\n' ' ')" = "bin lib share "
    ;;
  deb)
    if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
      cat "$work/cpack.log"
      fail "cpack -G DEB"
    fi
    deb=$work/out/${ORVIK_PACKAGE_NAME}_${ORVIK_VERSION}_$(dpkg --print-architecture).deb
    check "package file named after the package name and version" test -f "$deb"
    check "Package field" test "$(dpkg-deb -f "$deb" Package)" = "$ORVIK_PACKAGE_NAME"
    check "Version field" test "$(dpkg-deb -f "$deb" Version)" = "$ORVIK_VERSION"
    depends=$(dpkg-deb -f "$deb" Depends)
    echo "Depends: $depends"
    # The package names alone, one a line, without their version constraints.
    names=$(sed -e 's/ ([^)]*)//g' -e 's/, /\n/g' <<<"$depends")
    for lib in libc6 libstdc++6 libgtk-3-0 libwebkit2gtk-4.1-0 libsoup-3.0-0 libdbus-1-3; do
      check "shlibdeps found $lib" grep -q -x -F "$lib" <<<"$names"
    done
    # What users expect of a browser without installing more by hand: media formats, a
    # dictionary for the spelling checker and the system's trust.
    recommends=$(dpkg-deb -f "$deb" Recommends)
    echo "Recommends: $recommends"
    for alternative in "ca-certificates" "gstreamer1.0-plugins-good" "gstreamer1.0-plugins-bad" \
      "gstreamer1.0-libav" "hunspell-en-us | hunspell-dictionary"; do
      check "recommends $alternative" grep -q -x -F "$alternative" <<<"$(sed -e 's/, /\n/g' <<<"$recommends")"
    done
    dpkg-deb -x "$deb" "$work/root"
    check_tree "$work/root/usr"
    bin=$work/root/usr/bin/$ORVIK_PACKAGE_NAME
    check "packed program is the product" grep -q -a "$ORVIK_PRODUCT_ORIGIN" "$bin"
    check "packed program carries no test origin" bash -c "! grep -q -a '$ORVIK_TEST_ORIGIN' '$bin'"
    check "packed program is stripped" bash -c "! readelf -S '$bin' | grep -q '\.debug_info'"
    check "everything under /usr" test "$(ls "$work/root")" = "usr"
    ;;
  *)
    echo "usage: $0 install|deb <build dir>" >&2
    exit 2
    ;;
esac

echo "$failures failed"
[ "$failures" -eq 0 ]
