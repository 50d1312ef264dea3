#!/usr/bin/env bash
# Runs a command inside a private D-Bus session, so tests never touch the user's own keyring.
#   with_keyring.sh CMD...           a fresh gnome-keyring, unlocked
#   with_keyring.sh --locked CMD...  gnome-keyring running with no keyring unlocked or created,
#                                    as on a desktop before the first password
#   with_keyring.sh --none CMD...    a session bus with no Secret Service, none startable
set -euo pipefail
mode=unlocked
case "${1:-}" in
  --locked) mode=locked; shift ;;
  --none) mode=none; shift ;;
esac
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME="$tmp/home" XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config" XDG_RUNTIME_DIR="$tmp/run"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
session=(dbus-run-session)
[ "$mode" = none ] && session+=(--config-file "$(dirname "$0")/bare_session_bus.conf")
exec "${session[@]}" -- bash -c '
  case "$0" in
    unlocked) printf "norvane-test" | gnome-keyring-daemon --unlock --components=secrets >/dev/null ;;
    locked) gnome-keyring-daemon --start --components=secrets >/dev/null ;;
  esac
  exec "$@"' "$mode" "$@"
