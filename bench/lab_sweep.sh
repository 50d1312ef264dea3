#!/usr/bin/env bash
# Lab sweep benchmark: norvane-cli against fping and nmap, side by side on the same lab.
#
#   sudo bench/lab_sweep.sh [NORVANE_CLI]      (default: build-release/cli/norvane-cli)
#
# Builds the benchmark lab (tests/lab/lab.sh up --bench): 198.18.2.0/24 with 20 live hosts, two
# of them silent to ping, and 198.18.4.0/22 with 20 live hosts. Inside the scanner namespace
# nvlab-scan it times, for each range and in each of $NVLAB_BENCH_ROUNDS rounds (3):
#   norvane-cli scan RANGE --no-ports --no-prescan --yes
#   fping -a -g -t 400 -r 0 RANGE
#   nmap -sn -n RANGE
# with the scanner's ARP cache emptied before every run, and prints the wall times, the hosts
# each tool found, the ratios norvane/fping and norvane/nmap of the median times, and the
# command to reproduce. Builds nothing; tears the lab down at the end. Needs root.
# Note: nmap -sn as root uses ARP requests on the lab's link, so it also finds the hosts that
# ignore ping; fping and norvane-cli ping.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
LAB="$ROOT/tests/lab/lab.sh"
CLI="${1:-$ROOT/build-release/cli/norvane-cli}"
ROUNDS="${NVLAB_BENCH_ROUNDS:-3}"
LOCK="${NVLAB_LOCK:-/tmp/nvlab.lock}"
RANGES=(198.18.2.0/24 198.18.4.0/22)
TOOLS=(norvane fping nmap)
RUN_LIMIT=300  # seconds per single run

die() { echo "lab_sweep.sh: $*" >&2; exit 1; }

[[ $(id -u) == 0 ]] || die "needs root (the lab uses network namespaces)"
[[ -x $CLI ]] || die "no norvane-cli at '$CLI' (build one, e.g. scripts/build.sh release, or pass its path)"
CLI="$(cd "$(dirname "$CLI")" && pwd)/$(basename "$CLI")"
for tool in ip fping nmap flock timeout awk; do
  command -v "$tool" >/dev/null || die "missing '$tool' (scripts/deps.sh installs fping and nmap)"
done
[[ $ROUNDS =~ ^[1-9][0-9]*$ ]] || die "NVLAB_BENCH_ROUNDS must be a positive number"

exec 9>>"$LOCK"
flock -w 900 9 || die "another lab run still holds $LOCK after 900 s"
export NVLAB_LOCK_HELD=1

WORK="$(mktemp -d /tmp/nvlab-bench.XXXXXX)"
teardown() {
  "$LAB" down || echo "lab_sweep.sh: tearing the lab down failed" >&2
  rm -rf "$WORK"
}
trap teardown EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

"$LAB" up --bench
"$LAB" status

in_lab() { ip netns exec nvlab-scan "$@" 9>&-; }

# run_tool TOOL RANGE OUTFILE: runs one sweep; prints its wall time in seconds.
run_tool() {
  local tool=$1 range=$2 out=$3 start end status
  in_lab ip -4 neigh flush dev lab0
  start=$(date +%s%N)
  set +e
  case $tool in
    norvane) in_lab timeout "$RUN_LIMIT" "$CLI" scan "$range" --no-ports --no-prescan --yes >"$out" 2>&1 ;;
    fping) in_lab timeout "$RUN_LIMIT" fping -a -g -t 400 -r 0 "$range" >"$out" 2>/dev/null ;;
    nmap) in_lab timeout "$RUN_LIMIT" nmap -sn -n "$range" >"$out" 2>&1 ;;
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

median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

declare -A TIMES HOSTS
for ((round = 1; round <= ROUNDS; round++)); do
  for range in "${RANGES[@]}"; do
    for tool in "${TOOLS[@]}"; do
      out="$WORK/$tool-${range//\//_}-$round.txt"
      t=$(run_tool "$tool" "$range" "$out")
      TIMES[$tool,$range]+="$t "
      HOSTS[$tool,$range]+="$(hosts_found "$tool" "$out") "
      echo "round $round: $tool $range ${t}s, $(hosts_found "$tool" "$out") hosts" >&2
    done
  done
done

echo
echo "Lab sweep: $ROUNDS rounds, tools interleaved, scanner ARP cache emptied before each run"
echo "  198.18.2.0/24: 20 live hosts, 2 of them silent to ping; 198.18.4.0/22: 20 live hosts"
printf '%-15s %-8s %-28s %8s  %s\n' range tool "wall times (s)" "median" "hosts found"
for range in "${RANGES[@]}"; do
  for tool in "${TOOLS[@]}"; do
    printf '%-15s %-8s %-28s %8s  %s\n' "$range" "$tool" "${TIMES[$tool,$range]% }" \
      "$(median <<<"${TIMES[$tool,$range]}")" "${HOSTS[$tool,$range]% }"
  done
done
echo
for range in "${RANGES[@]}"; do
  n=$(median <<<"${TIMES[norvane,$range]}")
  f=$(median <<<"${TIMES[fping,$range]}")
  m=$(median <<<"${TIMES[nmap,$range]}")
  awk -v r="$range" -v n="$n" -v f="$f" -v m="$m" \
    'BEGIN { printf "%-15s norvane/fping = %.2f   norvane/nmap = %.2f\n", r, n / f, n / m }'
done
echo
echo "norvane: $CLI scan RANGE --no-ports --no-prescan --yes"
echo "fping:   fping -a -g -t 400 -r 0 RANGE;  nmap: nmap -sn -n RANGE  ($(fping --version 2>&1 | head -n 1); $(nmap --version | head -n 1))"
echo "Reproduce: sudo $ROOT/bench/lab_sweep.sh $CLI"
