#!/usr/bin/env bash
# The window's sweeps in the lab, beside fping and nmap:
#
#   sudo bench/lab_window_sweep.sh [BUILD_DIR]      (default: build-release)
#
# Builds the benchmark lab (tests/lab/lab.sh up --bench) and, inside the scanner namespace,
# runs for each range, tools interleaved, $NVLAB_BENCH_ROUNDS rounds (1):
#   the window's Start Scan, classic sweep and Fast sweep (bench_window_sweep RANGE classic|fast,
#   offscreen; ports and pre-scan off, time-out 400 ms), which print the time to "Discovery
#   complete.", the hosts, the longest event-loop stall and the peak memory;
#   fping -a -g -t 400 -r 0 -i 1 RANGE;  nmap -sn -n RANGE
# over 198.18.2.0/24 (20 live hosts, 2 silent to ping) and 198.18.0.0/16 (about 32,800 live
# hosts, most answered by one namespace through a local route). The window's classic sweep of
# the /16 (one ping program per address, 65,534 of them) runs only with NVLAB_BENCH_CLASSIC_WIDE=1.
# The scanner's ARP cache is emptied before every run. Prints a table, the ratios of the wall
# times and the command to reproduce. Builds nothing; tears the lab down at the end.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$(cd "${1:-$ROOT/build-release}" && pwd)"
BENCH="$BUILD/bench/bench_window_sweep"
ROUNDS="${NVLAB_BENCH_ROUNDS:-1}"
RUN_LIMIT=1800  # seconds per single run
# shellcheck source=bench/lab_bench.sh
. "$ROOT/bench/lab_bench.sh"

[[ -x $BENCH ]] || { echo "lab_window_sweep.sh: no $BENCH (scripts/build-release.sh -DNORVANE_BUILD_BENCH=ON builds it)" >&2; exit 1; }
lab_bench_start lab_window_sweep.sh fping nmap

CASES=("198.18.2.0/24 classic" "198.18.2.0/24 fast" "198.18.2.0/24 fping" "198.18.2.0/24 nmap"
       "198.18.0.0/16 fast" "198.18.0.0/16 fping" "198.18.0.0/16 nmap")
[[ ${NVLAB_BENCH_CLASSIC_WIDE:-0} == 1 ]] && CASES+=("198.18.0.0/16 classic")

# run_case RANGE TOOL OUT: one run; prints its wall time in seconds.
run_case() {
  local range=$1 tool=$2 out=$3 start end status
  in_lab ip -4 neigh flush dev lab0
  start=$(date +%s%N)
  set +e
  case $tool in
    classic | fast)
      (cd "$WORK" && in_lab env QT_QPA_PLATFORM=offscreen timeout "$RUN_LIMIT" "$BENCH" "$range" "$tool") >"$out" 2>&1 ;;
    fping) in_lab timeout "$RUN_LIMIT" fping -a -g -t 400 -r 0 -i 1 "$range" >"$out" 2>/dev/null ;;
    nmap) in_lab timeout "$RUN_LIMIT" nmap -sn -n "$range" >"$out" 2>&1 ;;
  esac
  status=$?
  set -e
  end=$(date +%s%N)
  # fping ends with 1 when some targets did not answer, the normal case here.
  if [[ $status == 124 ]] || { [[ $tool != fping ]] && [[ $status != 0 ]]; } || { [[ $tool == fping ]] && ((status > 1)); }; then
    echo "lab_window_sweep.sh: $tool on $range failed with status $status:" >&2
    tail -20 "$out" | sed 's/^/  /' >&2
    exit 1
  fi
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.2f\n", (e - s) / 1e9 }'
}

# What one run found, and for the window what it measured.
found() {
  local tool=$1 out=$2
  case $tool in
    classic | fast) sed -n 's/.*Discovery complete\.", \([0-9]*\) hosts, .*stall \([0-9]*\) ms, peak memory \([0-9]*\) MB.*/\1 hosts, stall \2 ms, peak \3 MB/p' "$out" ;;
    fping) echo "$(grep -cE '^[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$' "$out" || true) hosts" ;;
    nmap) echo "$(sed -n 's/.*(\([0-9][0-9]*\) hosts\{0,1\} up).*/\1/p' "$out" | tail -n 1) hosts" ;;
  esac
}

declare -A TIMES FOUND
for ((round = 1; round <= ROUNDS; round++)); do
  for c in "${CASES[@]}"; do
    read -r range tool <<<"$c"
    out="$WORK/$tool-${range//\//_}-$round.txt"
    t=$(run_case "$range" "$tool" "$out")
    TIMES[$range,$tool]+="$t "
    FOUND[$range,$tool]="$(found "$tool" "$out")"
    echo "round $round: $tool $range ${t}s, ${FOUND[$range,$tool]}" >&2
  done
done

med() { median <<<"${TIMES[$1]}"; }
echo
echo "The window's sweeps in the lab ($ROUNDS round(s); wall time of the whole program, window start included)"
printf '%-15s %-8s %-24s %8s  %s\n' range tool "wall times (s)" median "found"
for c in "${CASES[@]}"; do
  read -r range tool <<<"$c"
  printf '%-15s %-8s %-24s %8s  %s\n' "$range" "$tool" "${TIMES[$range,$tool]% }" "$(med "$range,$tool")" "${FOUND[$range,$tool]}"
done
echo
for c in "${CASES[@]}"; do
  read -r range tool <<<"$c"
  [[ $tool == classic || $tool == fast ]] || continue
  awk -v r="$range" -v t="$tool" -v n="$(med "$range,$tool")" -v f="$(med "$range,fping")" -v m="$(med "$range,nmap")" \
    'BEGIN { printf "%-15s window %-7s / fping = %.2f   / nmap -sn = %.2f\n", r, t, n / f, n / m }'
done
echo
echo "window: ip netns exec nvlab-scan env QT_QPA_PLATFORM=offscreen $BENCH RANGE classic|fast"
echo "fping:  fping -a -g -t 400 -r 0 -i 1 RANGE;  nmap: nmap -sn -n RANGE"
echo "        ($(fping --version 2>&1 | head -n 1); $(nmap --version | head -n 1))"
echo "Reproduce: sudo [NVLAB_BENCH_ROUNDS=3] [NVLAB_BENCH_CLASSIC_WIDE=1] $ROOT/bench/lab_window_sweep.sh $BUILD"
