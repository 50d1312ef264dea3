#!/usr/bin/env bash
# Compiles every source of the core library as the Windows build would (mingw-w64, syntax and
# warnings only), so the Windows variants cannot rot unnoticed on Linux. Exits 77 (skipped)
# when the cross compiler is not installed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cxx=$(command -v x86_64-w64-mingw32-g++-posix || true)
[ -n "$cxx" ] || { echo "SKIPPED: x86_64-w64-mingw32-g++-posix is not installed"; exit 77; }
inc=$(mktemp -d)
trap 'rm -rf "$inc"' EXIT
ln -s /usr/include/nlohmann "$inc/nlohmann"
cd "$root"
# The core's sources as the Windows build lists them: everything but the POSIX/Linux variants
# and the files that need libraries this check does not cross-build (libsecret, net-snmp,
# libpcap, libharu, OpenSSL, Qt).
mapfile -t files < <(ls src/app/*.cpp src/common/*.cpp src/console/*.cpp src/discovery/*.cpp src/monitor/*.cpp |
  grep -vE '_(posix|linux|none)\.cpp$|/norvane(_[a-z_]+)?\.cpp$|/(main|close_signal_win|startup|theme|dialogs|output_log|ui_poster|traffic_graph|topology_view|secret_service|probe_(snmp|pcap|pdf)|snmp|arp_scan|mdns|report_pdf|pdf_error_names|ssl_audit)\.cpp$|_off\.cpp$')
failed=0
for f in "${files[@]}"; do
  if ! out=$("$cxx" -std=c++20 -fsyntax-only -Wall -Wextra -Werror -Isrc -I"$inc" \
        -D_WIN32_WINNT=0x0A00 -DNOMINMAX "$f" 2>&1); then
    echo "== $f"; echo "$out" | head -20; failed=1
  fi
done
echo "windows sources: ${#files[@]} files checked"
exit "$failed"
