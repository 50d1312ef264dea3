#!/usr/bin/env bash
# Installs what is missing, builds a release build and starts the Norvane window.
# Without a display it starts the window under a virtual one (Xvfb), saves a screenshot,
# says where, and closes the window again.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
"$root/scripts/build.sh" release -DCMAKE_BUILD_TYPE=Release -DNORVANE_BUILD_TESTS=OFF -DNORVANE_BUILD_BENCH=OFF
app="$root/build-release/src/norvane"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$app"
fi

n=99
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
echo "No display found: starting Norvane under a virtual display (Xvfb :$n)."
Xvfb ":$n" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done

DISPLAY=":$n" "$app" &
app_pid=$!
sleep 4
shot="$root/build-release/norvane-screenshot.png"
if kill -0 "$app_pid" 2>/dev/null; then
  DISPLAY=":$n" /usr/bin/import -display ":$n" -window root "$shot"
  echo "Norvane started. Screenshot of the window: $shot"
  kill -TERM "$app_pid"
  status=0
  wait "$app_pid" || status=$?
  echo "Norvane closed (exit status $status)."
  exit "$status"
fi
status=0
wait "$app_pid" || status=$?
echo "Norvane ended early with status $status." >&2
exit 1
