#!/usr/bin/env bash
# Formats and statically checks the sources: clang-format in place, then clang-tidy over
# every translation unit of the build (run scripts/build.sh first).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${ORVIK_BUILD_DIR:-build}
mapfile -t sources < <(git ls-files 'app/*.cpp' 'app/*.hpp' 'bridge/*.cpp' 'bridge/*.hpp' 'api/*.cpp' 'api/*.hpp' \
  'model/*.cpp' 'model/*.hpp' 'host/*.cpp' 'host/*.hpp' 'tests/*.cpp' 'tests/*.hpp' 'tools/*.cpp' 'bench/*.cpp')
clang-format -i "${sources[@]}"
tidy=$(command -v clang-tidy-19 || command -v clang-tidy)
mapfile -t units < <(printf '%s\n' "${sources[@]}" | grep -E '^(app|bridge|api|model|host)/.*\.cpp$')
"$tidy" -p "$build" --quiet "${units[@]}"
