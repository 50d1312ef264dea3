#!/usr/bin/env bash
# Cross-builds norvane_core, norvane-cli and the Windows test program for 64-bit Windows into
# build-windows, with mingw-w64. Libraries Debian has no mingw build of are left out; their
# features report themselves unavailable at run time. Extra arguments go to CMake.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" windows \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DNORVANE_WITH_UI=OFF -DNORVANE_WITH_TLS=OFF -DNORVANE_WITH_SNMP=OFF -DNORVANE_WITH_PCAP=OFF \
  -DNORVANE_WITH_PDF=OFF -DNORVANE_WITH_MAIL=OFF -DNORVANE_BUILD_BENCH=OFF "$@"
