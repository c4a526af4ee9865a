#!/usr/bin/env bash
# Configures and builds the project in ./build (or $ORVIK_BUILD_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${ORVIK_BUILD_DIR:-build}
# ccache (installed by setup.sh) makes rebuilds in other checkouts of the tree cheap.
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" "$@" >/dev/null
# ORVIK_BUILD_TARGETS (names separated by spaces) builds only those targets and what
# they need; by default everything is built.
targets=()
if [ -n "${ORVIK_BUILD_TARGETS:-}" ]; then
  read -r -a names <<<"$ORVIK_BUILD_TARGETS"
  targets=(--target "${names[@]}")
fi
cmake --build "$build_dir" -j"$(nproc)" "${targets[@]}"
