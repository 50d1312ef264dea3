#!/usr/bin/env bash
# Installs what is missing, builds a release build and starts the Norvane window.
# Without a display it starts the window under a virtual one (Xvfb), saves a screenshot,
# says where, and closes the window again.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
"$root/scripts/build-release.sh"
app=$("$root/scripts/program-path.sh" "$root/build-release" norvane) ||
  { echo "run.sh: the build made no Norvane window to start." >&2; exit 1; }

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$app"
fi

n=99
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
echo "No display found: starting Norvane under a virtual display (Xvfb :$n)."
Xvfb ":$n" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  [ -e "/tmp/.X11-unix/X$n" ] || ! kill -0 "$xvfb" 2>/dev/null && break
  sleep 0.1
done
[ -e "/tmp/.X11-unix/X$n" ] || { echo "run.sh: the virtual display (Xvfb :$n) did not start." >&2; exit 1; }
export DISPLAY=":$n"

"$app" &
app_pid=$!
# The picture is taken once the window is on the screen (at most a minute), and a moment later,
# when it has drawn itself.
shown=no
for _ in $(seq 600); do
  kill -0 "$app_pid" 2>/dev/null || break
  if xdotool search --onlyvisible --name '^Norvane$' >/dev/null 2>&1; then
    shown=yes
    break
  fi
  sleep 0.1
done
if [ "$shown" = yes ]; then
  sleep 1
  shot="$root/build-release/norvane-screenshot.png"
  import -display "$DISPLAY" -window root "$shot"
  echo "Norvane started. Screenshot of the window: $shot"
  kill -TERM "$app_pid"
  status=0
  wait "$app_pid" || status=$?
  echo "Norvane closed (exit status $status)."
  exit "$status"
fi
if kill -0 "$app_pid" 2>/dev/null; then
  echo "Norvane showed no window within a minute." >&2
  kill -KILL "$app_pid"
  wait "$app_pid" || true
  exit 1
fi
status=0
wait "$app_pid" || status=$?
echo "Norvane ended early with status $status." >&2
exit 1
