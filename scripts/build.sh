#!/usr/bin/env bash
# Configures and builds the project in ./build (or $ORVIK_BUILD_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${ORVIK_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$build_dir" -j"$(nproc)"
