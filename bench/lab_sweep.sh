#!/usr/bin/env bash
# Lab sweep benchmark: norvane-cli against fping and nmap, side by side on the same lab.
#
#   sudo bench/lab_sweep.sh [NORVANE_CLI]      (default: build-release/cli/norvane-cli)
#
# Builds the benchmark lab (tests/lab/lab.sh up --bench): 198.18.2.0/24 with 20 live hosts, two
# of them silent to ping, and 198.18.4.0/22 with 20 live hosts. Inside the scanner namespace
# nvlab-scan it times, in each of $NVLAB_BENCH_ROUNDS rounds (3), tools interleaved:
#   sweeps of the /24 and the /22:
#     norvane-cli scan RANGE --engine fast --no-ports --yes
#     fping -a -g -t 400 -r 0 RANGE
#     nmap -sn -n RANGE
#   sweep and ports of the /24 ("ports"):
#     norvane-cli scan RANGE --engine fast --yes          (ports 22, 80, 443, 3389)
#     nmap -sT -p 22,80,443,3389 -n RANGE
#   with NVLAB_BENCH_WIDE=1 also the /16 198.18.0.0/16 ("wide"; the scanner holds 198.18.0.2/16,
#   so the /16 is its attached network), norvane-cli alone, against its floor: one paced ARP
#   request per address (echo requests go only to the neighbours that answered) at the rate,
#   plus the time-out: 65536 / 2000 + 0.4 s.
# with the scanner's ARP cache emptied before every run, and prints the wall times, the hosts
# each tool found, the ratios of the median times, and the command to reproduce. Builds
# nothing; tears the lab down at the end. Needs root.
# Note: nmap as root uses ARP requests on the lab's link for the attached /24, as norvane-cli
# does; fping only pings.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
CLI="${1:-$("$ROOT/scripts/program-path.sh" "$ROOT/build-release" norvane-cli)}"
ROUNDS="${NVLAB_BENCH_ROUNDS:-3}"
RUN_LIMIT=300  # seconds per single run
# shellcheck source=bench/lab_bench.sh
. "$ROOT/bench/lab_bench.sh"

[[ -x $CLI ]] || { echo "lab_sweep.sh: no norvane-cli at '$CLI' (build one, e.g. scripts/build-release.sh, or pass its path)" >&2; exit 1; }
CLI="$(cd "$(dirname "$CLI")" && pwd)/$(basename "$CLI")"
lab_bench_start lab_sweep.sh fping nmap
"$LAB" status

# The cases: "label range tool". Labels: sweep (no ports), ports (the four default ports).
CASES=(
  "sweep 198.18.2.0/24 norvane" "sweep 198.18.2.0/24 fping" "sweep 198.18.2.0/24 nmap"
  "sweep 198.18.4.0/22 norvane" "sweep 198.18.4.0/22 fping" "sweep 198.18.4.0/22 nmap"
  "ports 198.18.2.0/24 norvane" "ports 198.18.2.0/24 nmap"
)
WIDE_RANGE=198.18.0.0/16
[[ ${NVLAB_BENCH_WIDE:-0} == 1 ]] && CASES+=("wide $WIDE_RANGE norvane")

# run_case LABEL RANGE TOOL OUTFILE: runs one case; prints its wall time in seconds.
run_case() {
  local label=$1 range=$2 tool=$3 out=$4 start end status
  in_lab ip -4 neigh flush dev lab0
  start=$(date +%s%N)
  set +e
  case $label/$tool in
    sweep/norvane | wide/norvane)
      in_lab timeout "$RUN_LIMIT" "$CLI" scan "$range" --engine fast --no-ports --yes >"$out" 2>&1 ;;
    ports/norvane) in_lab timeout "$RUN_LIMIT" "$CLI" scan "$range" --engine fast --yes >"$out" 2>&1 ;;
    sweep/fping) in_lab timeout "$RUN_LIMIT" fping -a -g -t 400 -r 0 "$range" >"$out" 2>/dev/null ;;
    sweep/nmap) in_lab timeout "$RUN_LIMIT" nmap -sn -n "$range" >"$out" 2>&1 ;;
    ports/nmap) in_lab timeout "$RUN_LIMIT" nmap -sT -p 22,80,443,3389 -n "$range" >"$out" 2>&1 ;;
  esac
  status=$?
  set -e
  end=$(date +%s%N)
  # fping ends with 1 when some targets did not answer, which is the normal case here.
  if [[ $status == 124 ]] || { [[ $tool != fping ]] && [[ $status != 0 ]]; } || { [[ $tool == fping ]] && ((status > 1)); }; then
    echo "lab_sweep.sh: $tool on $range failed with status $status:" >&2
    sed 's/^/  /' "$out" >&2
    exit 1
  fi
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f\n", (e - s) / 1e9 }'
}

hosts_found() {
  local tool=$1 out=$2
  case $tool in
    norvane) sed -n 's/.*Discovery complete\. \([0-9][0-9]*\) hosts\{0,1\} found\..*/\1/p' "$out" | tail -n 1 ;;
    fping) grep -cE '^[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$' "$out" || true ;;
    nmap) sed -n 's/.*(\([0-9][0-9]*\) hosts\{0,1\} up).*/\1/p' "$out" | tail -n 1 ;;
  esac
}


declare -A TIMES HOSTS
for ((round = 1; round <= ROUNDS; round++)); do
  for c in "${CASES[@]}"; do
    read -r label range tool <<<"$c"
    out="$WORK/$label-$tool-${range//\//_}-$round.txt"
    t=$(run_case "$label" "$range" "$tool" "$out")
    TIMES[$label,$range,$tool]+="$t "
    HOSTS[$label,$range,$tool]+="$(hosts_found "$tool" "$out") "
    echo "round $round: $label $tool $range ${t}s, $(hosts_found "$tool" "$out") hosts" >&2
  done
done

med() { median <<<"${TIMES[$1]}"; }
echo
echo "Lab sweep: $ROUNDS rounds, tools interleaved, scanner ARP cache emptied before each run"
echo "  198.18.2.0/24: 20 live hosts, 2 of them silent to ping; 198.18.4.0/22: 20 live hosts"
echo "  the scanner sits on each (198.18.2.2/24, 198.18.4.2/22, 198.18.0.2/16): norvane-cli and nmap"
echo "  count it, fping does not; the /16 holds both networks' hosts, the functional lab's hosts, the"
echo "  scanner's addresses and 32,768 addresses of 198.18.128.0/17 that one namespace answers for"
printf '%-6s %-15s %-8s %-28s %8s  %s\n' case range tool "wall times (s)" "median" "hosts found"
for c in "${CASES[@]}"; do
  read -r label range tool <<<"$c"
  printf '%-6s %-15s %-8s %-28s %8s  %s\n' "$label" "$range" "$tool" "${TIMES[$label,$range,$tool]% }" \
    "$(med "$label,$range,$tool")" "${HOSTS[$label,$range,$tool]% }"
done
echo
for range in 198.18.2.0/24 198.18.4.0/22; do
  awk -v r="$range" -v n="$(med "sweep,$range,norvane")" -v f="$(med "sweep,$range,fping")" \
    -v m="$(med "sweep,$range,nmap")" \
    'BEGIN { printf "sweep %-15s norvane/fping = %.2f   norvane/nmap = %.2f\n", r, n / f, n / m }'
done
awk -v n="$(med "ports,198.18.2.0/24,norvane")" -v m="$(med "ports,198.18.2.0/24,nmap")" \
  'BEGIN { printf "ports 198.18.2.0/24   norvane/nmap -sT = %.2f\n", n / m }'
if [[ ${NVLAB_BENCH_WIDE:-0} == 1 ]]; then
  # Defaults of norvane-cli: rate 2000/s, time-out 400 ms.
  awk -v n="$(med "wide,$WIDE_RANGE,norvane")" \
    'BEGIN { floor = 65536 / 2000 + 0.4; printf "wide  %s  norvane %.3f s, floor %.3f s: %.2f x floor\n", "'"$WIDE_RANGE"'", n, floor, n / floor }'
fi
echo
echo "norvane: $CLI scan RANGE --engine fast [--no-ports] --yes"
echo "fping:   fping -a -g -t 400 -r 0 RANGE;  nmap: nmap -sn -n RANGE / nmap -sT -p 22,80,443,3389 -n RANGE"
echo "         ($(fping --version 2>&1 | head -n 1); $(nmap --version | head -n 1))"
echo "Reproduce: sudo [NVLAB_BENCH_WIDE=1] $ROOT/bench/lab_sweep.sh $CLI"
