#!/usr/bin/env bash
# Configures and builds zebsrv into build/ (or $ZEB_BUILD_DIR) with Ninja.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${ZEB_BUILD_DIR:-$here/build}
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${ZEB_BUILD_TYPE:-RelWithDebInfo} "$@" >/dev/null
cmake --build "$build" -j "$(nproc)"
