#!/usr/bin/env bash
# Builds the fuzzers with clang into build-fuzz and runs each for SECONDS (default 60) on a
# working copy of its seed corpus (fuzz/corpus/NAME). Usage: fuzz.sh [SECONDS] [NAME...]
# A crash stops the run with the fuzzer's report and a reproducer in build-fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
werror=OFF
[ -n "${CI:-}" ] && werror=ON  # under CI a compiler warning fails the build
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DNORVANE_WERROR="$werror" \
  -DNORVANE_BUILD_FUZZ=ON -DNORVANE_BUILD_TESTS=OFF -DNORVANE_BUILD_BENCH=OFF \
  -DNORVANE_WITH_UI=OFF >/dev/null
cmake --build build-fuzz --target fuzzers -j "$(nproc)"
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for f in fuzz/*_fuzz.cpp; do names+=("$(basename "$f" .cpp)"); done
fi
for name in "${names[@]}"; do
  work="build-fuzz/corpus/$name"
  mkdir -p "$work"
  [ -d "fuzz/corpus/$name" ] && cp -n fuzz/corpus/"$name"/* "$work"/ 2>/dev/null || true
  log="build-fuzz/$name.log"
  # The agent's receive limits bound its inputs; a datagram is at most 64 KiB.
  status=0
  (cd build-fuzz && "fuzz/$name" -max_total_time="$seconds" -max_len=16384 -timeout=10 \
     -rss_limit_mb=2048 -print_final_stats=1 "corpus/$name") >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  rss=$(sed -n 's/^stat::peak_rss_mb: *//p' "$log")
  echo "fuzz: $name ${seconds} s, ${runs:-?} runs, peak ${rss:-?} MB, corpus $(ls "$work" | wc -l) inputs"
  if [ "$status" -ne 0 ]; then
    tail -40 "$log"
    echo "fuzz: $name failed (status $status); the input is in build-fuzz/"
    exit 1
  fi
done
