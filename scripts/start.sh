#!/usr/bin/env bash
# Installs what is missing, builds zebsrv and starts it (arguments go to zebsrv).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh"
"$here/scripts/build.sh"
exec "${ZEB_BUILD_DIR:-$here/build}/app/zebsrv" "$@"
