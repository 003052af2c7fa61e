#!/usr/bin/env bash
# Installs what zebsrv's build and tests need on Debian 12, when missing:
# the packages of scripts/debian-packages.txt (through apt, as root or with sudo)
# and the npm packages of the browser tests.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

mapfile -t wanted < <(grep -vE '^\s*(#|$)' "$here/scripts/debian-packages.txt")
missing=()
for pkg in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo=()
  if [[ $(id -u) -ne 0 ]]; then
    command -v sudo >/dev/null || { echo "setup: need root or sudo to install packages" >&2; exit 1; }
    sudo=(sudo)
  fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm comes with some nodejs builds; Debian's npm package is needed only
# where it does not.
if ! command -v npm >/dev/null; then
  sudo=()
  [[ $(id -u) -ne 0 ]] && sudo=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends npm
fi

# Browser tests: Chromium from Debian; playwright-core, and pixelmatch and
# pngjs for the screenshot goldens, from npm.
if [[ -f "$here/tests/browser/package.json" ]]; then
  mods="$here/tests/browser/node_modules"
  if [[ ! -d "$mods/playwright-core" || ! -d "$mods/pixelmatch" || ! -d "$mods/pngjs" ]]; then
    (cd "$here/tests/browser" && npm install --no-audit --no-fund --silent)
  fi
fi
