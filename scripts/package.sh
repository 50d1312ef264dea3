#!/usr/bin/env bash
# Builds the Debian package build-package/norvane_<version>_amd64.deb (a release build with
# CPack's DEB generator) and checks it: lintian, desktop-file-validate, appstreamcli, its files,
# and an install and removal into a scratch dpkg root (tests/packaging/check_package.sh).
# Install it with: apt install ./build-package/norvane_<version>_amd64.deb
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
"$root/scripts/build.sh" package -DCMAKE_BUILD_TYPE=Release -DNORVANE_BUILD_TESTS=OFF \
  -DNORVANE_BUILD_BENCH=OFF -DNORVANE_PACKAGE=ON
(cd "$root/build-package" && cpack -G DEB >cpack.log 2>&1) ||
  { tail -30 "$root/build-package/cpack.log" >&2; echo "package: cpack failed" >&2; exit 1; }
deb=$(ls "$root"/build-package/norvane_*_amd64.deb)
"$root/tests/packaging/check_package.sh" "$deb"
echo "$deb"
