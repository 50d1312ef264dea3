#!/usr/bin/env bash
# Installs what is missing, builds Norvane with its tests and runs the whole suite.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
"$root/scripts/build.sh" test -DCMAKE_BUILD_TYPE=RelWithDebInfo
# The release build, which the packaging.deb test packages as scripts/package.sh does: built
# here, before the tests run beside each other.
"$root/scripts/build-release.sh"
(cd "$root/build-test" && ctest --output-on-failure -j "$(nproc)" --timeout 300)
# The Windows build of the core and norvane-cli, its tests run under Wine.
"$root/scripts/test-windows.sh"
