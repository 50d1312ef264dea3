#!/usr/bin/env bash
# Runs one command inside the network lab's scanner namespace:
#
#   tests/lab/run_in_lab.sh CMD [ARG...]
#
# Builds the lab (tests/lab/lab.sh up), prints its layout, runs CMD with
# `ip netns exec nvlab-scan`, always tears the lab down again, and exits with CMD's status.
# Without root or network namespaces it prints "SKIPPED: ..." and exits 77 (ctest's skip code).
# CMD gets at most $NVLAB_CMD_TIMEOUT seconds (default 540).
set -euo pipefail

LAB_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
LOCK="${NVLAB_LOCK:-/tmp/nvlab.lock}"
CMD_TIMEOUT="${NVLAB_CMD_TIMEOUT:-540}"

skip() {
  echo "SKIPPED: the network lab needs root and network namespaces ($1)"
  exit 77
}

[[ $# -ge 1 ]] || { echo "usage: $0 CMD [ARG...]" >&2; exit 2; }
[[ $(id -u) == 0 ]] || skip "running as uid $(id -u), not root"
command -v ip >/dev/null || skip "iproute2's 'ip' is not installed"
ip netns list >/dev/null 2>&1 || skip "'ip netns' is unavailable"
# Not an nvlab- name: the lab's teardown (another run's, holding the lock) takes every nvlab-
# namespace for its own and would race this one's removal.
probe_ns="norvane-netns-probe-$$"
if ! ip netns add "$probe_ns" >/dev/null 2>&1; then
  skip "creating a network namespace failed"
fi
ip netns del "$probe_ns"

# One lab at a time on this machine: wait (bounded) for any other run to finish.
exec 9>>"$LOCK"
if ! flock -w 900 9; then
  echo "run_in_lab.sh: another lab run still holds $LOCK after 900 s" >&2
  exit 1
fi
export NVLAB_LOCK_HELD=1

# shellcheck disable=SC2317  # called by the EXIT trap
teardown() {
  "$LAB_DIR/lab.sh" down || echo "run_in_lab.sh: tearing the lab down failed" >&2
}
trap teardown EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

"$LAB_DIR/lab.sh" up
"$LAB_DIR/lab.sh" status

echo "run_in_lab.sh: running inside nvlab-scan: $*"
set +e
ip netns exec nvlab-scan timeout --kill-after=10 "$CMD_TIMEOUT" "$@" 9>&-
status=$?
set -e
if [[ $status == 124 ]]; then
  echo "run_in_lab.sh: the command did not finish within ${CMD_TIMEOUT}s" >&2
fi
echo "run_in_lab.sh: exit status $status"
exit "$status"
