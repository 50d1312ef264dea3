#!/usr/bin/env bash
# Builds the Debian package build-package/norvane_<version>_amd64.deb from the release build
# (scripts/build-release.sh, the build run.sh starts) with CPack's DEB generator, and checks it:
# lintian, the spelling of the programs' texts, desktop-file-validate, appstreamcli, its files,
# and an install, upgrade, removal and purge in a scratch dpkg root
# (tests/packaging/check_package.sh). The packaging.deb test of the suite runs this script.
# Install it with: apt install ./build-package/norvane_<version>_amd64.deb
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
"$root/scripts/build-release.sh"
out="$root/build-package"
mkdir -p "$out"
rm -f "$out"/norvane_*_amd64.deb
(cd "$root/build-release" && cpack -G DEB -B "$out" >"$out/cpack.log" 2>&1) ||
  { tail -30 "$out/cpack.log" >&2; echo "package: cpack failed" >&2; exit 1; }
deb=$(ls "$out"/norvane_*_amd64.deb)
"$root/tests/packaging/check_package.sh" "$deb"
echo "$deb"
