#!/usr/bin/env bash
# Runs a command in a network namespace of its own with only loopback up, so a test can listen
# on the well-known mail ports (25, 465, 587) of 127.0.0.1 and nothing it sends leaves the
# namespace. Root makes the namespace directly; anyone else through a user namespace.
#   in_private_network.sh [--hosts FILE] CMD...
# --hosts also gives the command a mount namespace in which FILE stands in for /etc/hosts.
set -euo pipefail
hosts=
if [ "${1:-}" = --hosts ]; then
  hosts=$(realpath "$2")
  shift 2
fi
ns=(unshare --net)
[ -n "$hosts" ] && ns+=(--mount)
[ "$(id -u)" -eq 0 ] || ns=("${ns[0]}" --map-root-user "${ns[@]:1}")
exec "${ns[@]}" bash -c '
  ip link set lo up
  # The agent listens on 50050 and up (tests use 50050 and 50061): those ports are never given
  # to an outgoing connection as its own, so no earlier connection left in TIME_WAIT on one of
  # them stops a later test from listening there.
  echo 50050-50099 >/proc/sys/net/ipv4/ip_local_reserved_ports
  if [ -n "$0" ]; then mount --bind "$0" /etc/hosts; fi
  exec "$@"' "$hosts" "$@"
