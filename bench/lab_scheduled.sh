#!/usr/bin/env bash
# Scheduled-run benchmark: one headless scheduled run end to end (sweep, report, mail) against
# the interactive engine's sweep of the same range, side by side on the same lab.
#
#   sudo bench/lab_scheduled.sh [NORVANE_CLI]   (default: build-release/cli/norvane-cli)
#
# Builds the benchmark lab (tests/lab/lab.sh up --bench) and, inside the scanner namespace
# nvlab-scan, starts the test SMTP server (tests/support/smtp_server.py, aiosmtpd) on
# 127.0.0.1:25. Then, in each of $NVLAB_BENCH_ROUNDS rounds (3), with the ARP cache emptied
# before every run:
#   interactive: norvane-cli scan 198.18.2.0/24 --no-ports --no-prescan --csv hosts.csv
#                timed to "Discovery CSV exported"
#   scheduled:   norvane-cli scan 198.18.2.0/24 --no-ports --no-prescan --every 60
#                --mail-to ... --smtp-host 127.0.0.1 --smtp-port 25
#                timed to "Email sent", then stopped with SIGINT
# and prints the wall times, their medians and the ratio scheduled/interactive (goal <= 1.10).
# Needs root; tears the lab down at the end.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
LAB="$ROOT/tests/lab/lab.sh"
CLI="${1:-$("$ROOT/scripts/program-path.sh" "$ROOT/build-release" norvane-cli)}"
ROUNDS="${NVLAB_BENCH_ROUNDS:-3}"
LOCK="${NVLAB_LOCK:-/tmp/nvlab.lock}"
RANGE=198.18.2.0/24
RUN_LIMIT=120

die() { echo "lab_scheduled.sh: $*" >&2; exit 1; }
[[ $(id -u) == 0 ]] || die "needs root (the lab uses network namespaces)"
[[ -x $CLI ]] || die "no norvane-cli at '$CLI' (build one, e.g. scripts/build-release.sh, or pass its path)"
CLI="$(cd "$(dirname "$CLI")" && pwd)/$(basename "$CLI")"
[[ $ROUNDS =~ ^[1-9][0-9]*$ ]] || die "NVLAB_BENCH_ROUNDS must be a positive number"

exec 9>>"$LOCK"
flock -w 900 9 || die "another lab run still holds $LOCK after 900 s"
export NVLAB_LOCK_HELD=1

WORK="$(mktemp -d /tmp/nvlab-sched.XXXXXX)"
SMTP_PID=
teardown() {
  [[ -n $SMTP_PID ]] && kill "$SMTP_PID" 2>/dev/null
  "$LAB" down || echo "lab_scheduled.sh: tearing the lab down failed" >&2
  rm -rf "$WORK"
}
trap teardown EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

"$LAB" up --bench >/dev/null
in_lab() { ip netns exec nvlab-scan "$@" 9>&-; }

mkdir -p "$WORK/mail"
in_lab /usr/bin/python3 "$ROOT/tests/support/smtp_server.py" --port 25 --mode plain \
  --out "$WORK/mail" >"$WORK/smtp.txt" 2>&1 &
SMTP_PID=$!
for _ in $(seq 50); do grep -q READY "$WORK/smtp.txt" && break; sleep 0.1; done
grep -q READY "$WORK/smtp.txt" || die "the SMTP server did not start: $(cat "$WORK/smtp.txt")"

# timed_run OUT MARK ARGS...: runs norvane-cli in the lab until a line starting with MARK, then
# (when it is still running) stops it with SIGINT; prints the seconds from start to MARK.
timed_run() {
  local out=$1 mark=$2 start line end=
  shift 2
  in_lab ip -4 neigh flush dev lab0
  mkdir -p "$WORK/run" && cd "$WORK/run"
  start=$(date +%s%N)
  while IFS= read -r line; do
    echo "$line" >>"$out"
    if [[ -z $end && $line == "$mark"* ]]; then
      end=$(date +%s%N)
      pkill -INT -f -- "^$CLI scan $RANGE --no-ports --no-prescan --every" || true
    fi
  done < <(in_lab timeout "$RUN_LIMIT" "$CLI" "$@" 2>&1)
  [[ -n $end ]] || { sed 's/^/  /' "$out" >&2; die "no '$mark' line"; }
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f\n", (e - s) / 1e9 }'
}

median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

INTERACTIVE="" SCHEDULED=""
for ((round = 1; round <= ROUNDS; round++)); do
  t=$(timed_run "$WORK/interactive-$round.txt" "Discovery CSV exported" \
        scan "$RANGE" --no-ports --no-prescan --csv hosts.csv)
  INTERACTIVE+="$t "
  echo "round $round: interactive ${t}s ($(grep -c '^Alive: ' "$WORK/interactive-$round.txt") alive)" >&2
  t=$(timed_run "$WORK/scheduled-$round.txt" "Email sent" \
        scan "$RANGE" --no-ports --no-prescan --every 60 --mail-to noc@example.org \
        --mail-from reports@example.org --smtp-host 127.0.0.1 --smtp-port 25)
  SCHEDULED+="$t "
  echo "round $round: scheduled ${t}s ($(grep -o "'[^']*'" "$WORK/scheduled-$round.txt" | head -1))" >&2
done

i=$(median <<<"$INTERACTIVE")
s=$(median <<<"$SCHEDULED")
echo
echo "Scheduled run vs interactive sweep, $RANGE (20 live hosts, 2 silent), $ROUNDS rounds"
echo "  interactive sweep + CSV:        ${INTERACTIVE% }  median $i s"
echo "  scheduled run + CSV + mail:     ${SCHEDULED% }  median $s s"
awk -v i="$i" -v s="$s" 'BEGIN { printf "  scheduled / interactive = %.2f (goal <= 1.10)\n", s / i }'
echo "  mails received: $(ls "$WORK/mail" | wc -l)"
echo "Reproduce: sudo $ROOT/bench/lab_scheduled.sh $CLI"
