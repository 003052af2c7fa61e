#!/usr/bin/env bash
# Installs what is missing, builds zebsrv and starts it (arguments go to zebsrv).
# zebsrv prints its address, the login link, and the command that opens the
# login link in an app window, where keys such as Ctrl+W reach the emulator:
#   chromium --app='<login link>'
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh"
"$here/scripts/build.sh"
exec "${ZEB_BUILD_DIR:-$here/build}/app/zebsrv" "$@"
