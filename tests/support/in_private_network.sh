#!/usr/bin/env bash
# Runs a command in a network namespace of its own with only loopback up, so a test can listen
# on the well-known mail ports (25, 465, 587) of 127.0.0.1 and nothing it sends leaves the
# namespace. Root makes the namespace directly; anyone else through a user namespace.
set -euo pipefail
ns=(unshare --net)
[ "$(id -u)" -eq 0 ] || ns=(unshare --map-root-user --net)
exec "${ns[@]}" bash -c 'ip link set lo up && exec "$@"' in-private-network "$@"
