#!/usr/bin/env bash
# Cross-builds Norvane for 64-bit Windows into build-windows with mingw-w64: norvane.exe (the
# window), norvane-cli.exe, the Windows test program and the installer
# (build-windows/Norvane-<version>-win64.exe). The window's libraries come from
# scripts/windows-libs.sh (built once, then reused), OpenSSL (the SSL audit) and net-snmp among
# them. Packet capture (Npcap) is left out: the ARP sweep goes through the IP Helper. Extra
# arguments go to CMake.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
libs=$("$root/scripts/windows-libs.sh" | tail -1)
# Libraries found in another folder (built with other sources or options) are found again.
cache=$root/build-windows/CMakeCache.txt
if [ -f "$cache" ] && ! grep -qx "NORVANE_WINDOWS_LIBS:[A-Z]*=$libs" "$cache"; then
  rm -rf "$cache" "$root/build-windows/CMakeFiles"
fi
"$root/scripts/build.sh" windows \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DNORVANE_WINDOWS_LIBS="$libs" -DCMAKE_PREFIX_PATH="$libs" -DQT_HOST_PATH=/usr \
  -DQT_HOST_PATH_CMAKE_DIR="/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/cmake" \
  -DNORVANE_WITH_UI=ON -DNORVANE_WITH_PDF=ON -DNORVANE_WITH_MAIL=ON -DNORVANE_WITH_TLS=ON \
  -DNORVANE_WITH_SNMP=ON -DNORVANE_WITH_PCAP=OFF -DNORVANE_BUILD_BENCH=OFF "$@"
(cd "$root/build-windows" && cpack -G NSIS -C Release >cpack.log 2>&1) ||
  { tail -30 "$root/build-windows/cpack.log" >&2; echo "build-windows: the installer failed" >&2; exit 1; }
