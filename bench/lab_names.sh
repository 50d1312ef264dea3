#!/usr/bin/env bash
# Lab names benchmark: what looking up each host's names (reverse DNS and NetBIOS) costs a scan.
#
#   sudo bench/lab_names.sh [NORVANE_CLI]      (default: build-release/cli/norvane-cli)
#
# Builds the benchmark lab (tests/lab/lab.sh up --bench): 198.18.2.0/24 holds 20 live hosts,
# each named by the lab's resolver (labhost-2-N.nvlab.test), none with NetBIOS (each costs the
# NetBIOS limit, 1 s, at the same time as the others). Inside the scanner namespace it times,
# in each of $NVLAB_BENCH_ROUNDS rounds (3), both engines, ports off:
#   names      norvane-cli scan 198.18.2.0/24                      (DNS and NetBIOS)
#   no names   norvane-cli scan 198.18.2.0/24 --no-dns --no-netbios
#   dead       the same as "names" with a resolver that drops every question (glibc then waits
#              5 s, twice, for each lookup), through a bind mount of the lab's resolv-dead.conf
#   nmap       nmap -sn (its own reverse DNS) and nmap -sn -n, for comparison
# and prints the median wall times, the names found, and the differences to "no names".
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
CLI="${1:-$("$ROOT/scripts/program-path.sh" "$ROOT/build-release" norvane-cli)}"
ROUNDS="${NVLAB_BENCH_ROUNDS:-3}"
RANGE=198.18.2.0/24
RUN_LIMIT=120
# shellcheck source=bench/lab_bench.sh
. "$ROOT/bench/lab_bench.sh"

[[ -x $CLI ]] || { echo "lab_names.sh: no norvane-cli at '$CLI'" >&2; exit 1; }
CLI="$(cd "$(dirname "$CLI")" && pwd)/$(basename "$CLI")"
lab_bench_start lab_names.sh nmap unshare
DEAD_CONF="${NVLAB_STATE:-/tmp/nvlab}/resolv-dead.conf"

# run_case CASE ENGINE OUT: one run; prints its wall time in seconds.
run_case() {
  local case=$1 engine=$2 out=$3 start end
  start=$(date +%s%N)
  set +e
  case $case in
    names) in_lab timeout "$RUN_LIMIT" "$CLI" scan "$RANGE" --engine "$engine" --no-ports --json "$out" >/dev/null 2>&1 ;;
    no-names) in_lab timeout "$RUN_LIMIT" "$CLI" scan "$RANGE" --engine "$engine" --no-ports --no-dns --no-netbios --json "$out" >/dev/null 2>&1 ;;
    dead) in_lab unshare -m sh -c 'mount --bind "$1" /etc/resolv.conf && shift && exec "$@"' sh "$DEAD_CONF" \
      timeout "$RUN_LIMIT" "$CLI" scan "$RANGE" --engine "$engine" --no-ports --json "$out" >/dev/null 2>&1 ;;
    nmap) in_lab timeout "$RUN_LIMIT" nmap -sn "$RANGE" >"$out" 2>&1 ;;
    nmap-n) in_lab timeout "$RUN_LIMIT" nmap -sn -n "$RANGE" >"$out" 2>&1 ;;
  esac
  set -e
  end=$(date +%s%N)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f\n", (e - s) / 1e9 }'
}

declare -A times
for ((round = 1; round <= ROUNDS; round++)); do
  for engine in fast classic; do
    for case in names no-names dead; do
      times[$case/$engine]+="$(run_case "$case" "$engine" "$WORK/$case-$engine.json") "
    done
  done
  for case in nmap nmap-n; do times[$case]+="$(run_case "$case" - "$WORK/$case.txt") "; done
done

named() { grep -o '"dns_name": "[^"]*"' "$1" | wc -l; }
echo "lab_names.sh: $RANGE, $ROUNDS rounds, median wall seconds"
for engine in fast classic; do
  base=$(median <<<"${times[no-names/$engine]}")
  for case in no-names names dead; do
    m=$(median <<<"${times[$case/$engine]}")
    printf '  %-8s %-9s %7.3f s  (+%.3f s)  DNS names: %s\n' "$engine" "$case" "$m" \
      "$(awk -v a="$m" -v b="$base" 'BEGIN { print a - b }')" "$(named "$WORK/$case-$engine.json")"
  done
done
for case in nmap nmap-n; do
  printf '  %-18s %7.3f s  names: %s\n' "$case" "$(median <<<"${times[$case]}")" \
    "$(grep -c 'nvlab.test' "$WORK/$case.txt" || true)"
done
echo "  reproduce: sudo bench/lab_names.sh $CLI"
