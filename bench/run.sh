#!/usr/bin/env bash
# Builds a release build with the benchmarks and prints every figure.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build-release.sh" -DNORVANE_BUILD_BENCH=ON
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
b="$root/build-release/bench"
QT_QPA_PLATFORM=offscreen "$b/bench_output_log" 100000
for i in 1 2 3; do QT_QPA_PLATFORM=offscreen "$b/bench_startup" | head -1; done
QT_QPA_PLATFORM=offscreen "$b/bench_streaming" 200000
QT_QPA_PLATFORM=offscreen "$b/bench_reports"
"$b/bench_agent" 3
if command -v xvfb-run >/dev/null; then
  echo "under Xvfb (xcb):"
  xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" "$b/bench_output_log" 100000 | head -1
  xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" "$b/bench_streaming" 200000 | head -1
  for i in 1 2 3; do xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" "$b/bench_startup" | head -1; done
  xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" "$b/bench_monitor" 60 | head -1
fi
