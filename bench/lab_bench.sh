# Shared by the lab benchmarks (sourced, not run): root and tools checked, the lab lock taken,
# the benchmark lab built, and torn down again with the work folder when the script ends.
#
#   lab_bench_start NAME TOOL...   dies unless root and each TOOL is there; then sets WORK
#   in_lab CMD...                  runs CMD inside the scanner namespace
#   median                         the median of the numbers on standard input

LAB="$ROOT/tests/lab/lab.sh"

die() { echo "$BENCH_NAME: $*" >&2; exit 1; }

lab_bench_start() {
  BENCH_NAME=$1
  shift
  [[ $(id -u) == 0 ]] || die "needs root (the lab uses network namespaces)"
  local tool
  for tool in ip flock timeout awk "$@"; do
    command -v "$tool" >/dev/null || die "missing '$tool' (scripts/deps.sh installs it)"
  done
  [[ ${ROUNDS:-} =~ ^[1-9][0-9]*$ ]] || die "NVLAB_BENCH_ROUNDS must be a positive number"
  exec 9>>"${NVLAB_LOCK:-/tmp/nvlab.lock}"
  flock -w 900 9 || die "another lab run still holds the lab lock after 900 s"
  export NVLAB_LOCK_HELD=1
  WORK="$(mktemp -d "/tmp/nvlab-$BENCH_NAME.XXXXXX")"
  trap lab_bench_teardown EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  "$LAB" up --bench >&2
}

# shellcheck disable=SC2317  # called by the EXIT trap
lab_bench_teardown() {
  "$LAB" down || echo "$BENCH_NAME: tearing the lab down failed" >&2
  rm -rf "$WORK"
}

in_lab() { ip netns exec nvlab-scan "$@" 9>&-; }

median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
