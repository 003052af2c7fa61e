#!/usr/bin/env bash
# Installs what is missing, builds zebsrv and runs every test.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh"
"$here/scripts/build.sh"
build=${ZEB_BUILD_DIR:-$here/build}
cd "$build"
ctest --output-on-failure -j "$(nproc)" --timeout 600
