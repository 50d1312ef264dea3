#!/usr/bin/env bash
# Runs one Windows program under Wine with the project's own prefix (WINEPREFIX, default
# build-windows/wine-prefix). scripts/test-windows.sh sets the prefix up and keeps one
# wineserver running for the whole run; used as CMake's cross-compiling emulator.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$root/build-windows/wine-prefix}
. "$root/tests/windows/wine_env.sh"
exec wine "$@"
