#!/usr/bin/env bash
# The installer end to end under Wine: a silent install into a fresh Wine prefix; the
# installed program started as the Start menu starts it (in its own folder) on an Xvfb screen;
# its window checked (title, size, where its files go), each tab photographed and its texts read
# back with OCR, Exit answered Yes; then a silent uninstall. The prefix has the fonts a Windows
# machine has (tests/windows/wine_fonts.sh). Run it inside a network namespace with only loopback
# (scripts/test-windows.sh runs the Windows tests so).
# Usage: installer_smoke.sh INSTALLER ARTIFACT_FOLDER
set -euo pipefail
installer=$(realpath "$1")
artifacts=$2
mkdir -p "$artifacts"
work=$(mktemp -d)
export WINEPREFIX=$work/prefix
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine_env.sh"
. "$here/wine_fonts.sh"
xvfb_pid=
cleanup() {
  wineserver -k 2>/dev/null || true
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "installer_smoke: $*" >&2
  exit 1
}
# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local limit=$1
  shift
  local end=$((SECONDS + limit))
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -lt $end ] || return 1
    sleep 0.2
  done
}

Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
wait_for 30 test -s "$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=:$(cat "$work/display")

timeout 300 wineboot --init >"$work/wineboot.log" 2>&1 || fail "wineboot failed"
wine_fonts_install
# Wine starts a program file only when it may be executed.
install -m 755 "$installer" "$work/setup.exe"
# The installer works in its own process and ends when it is done.
timeout 300 wine "$work/setup.exe" /S || fail "the silent install failed"
program_files=$WINEPREFIX/drive_c/Program\ Files/Norvane
for file in norvane.exe norvane-cli.exe Uninstall.exe; do
  [ -f "$program_files/$file" ] || fail "the install left no $file in Program Files\\Norvane"
done
shortcut=$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start\ Menu/Programs/Norvane/Norvane.lnk
[ -f "$shortcut" ] || fail "no Start-menu shortcut"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Norvane'
for value in UninstallString QuietUninstallString EstimatedSize DisplayIcon; do
  wine reg query "$uninstall_key" /v $value >/dev/null 2>&1 ||
    fail "Apps & features has no $value for Norvane"
done

# Started in its own folder, as the shortcut starts it.
cd "$program_files"
started=$(date +%s.%N)
wine norvane.exe >"$work/norvane.out" 2>&1 &
program=$!
wait_for 120 xdotool search --onlyvisible --name '^Norvane$' || fail "no window titled Norvane"
window=$(xdotool search --onlyvisible --name '^Norvane$' | head -1)
shown=$(date +%s.%N)
echo "installer_smoke: window after $(awk "BEGIN { printf \"%.1f\", $shown - $started }") s"
eval "$(xdotool getwindowgeometry --shell "$window")"
[ "$WIDTH" = 1300 ] && [ "$HEIGHT" = 900 ] || fail "window is ${WIDTH}x$HEIGHT, not 1300x900"
local_files=$WINEPREFIX/drive_c/users/$(id -un)/AppData/Local/Norvane
wait_for 10 test -f "$local_files/norvane.log" ||
  fail "the program's files are not in %LOCALAPPDATA%\\Norvane"

# A target typed into the diagnostics tab's target box (in the 1300×900 layout).
xdotool windowfocus --sync "$window"
target_box=(${NORVANE_TARGET_BOX:-160 120})
xdotool mousemove --window "$window" "${target_box[@]}" click --repeat 3 1
xdotool type --window "$window" --delay 20 printserver
# Each tab, photographed once it is drawn, and its texts read back: tab titles (those OCR reads
# in Tahoma at 8 points), its main buttons and (first tab) the typed target must be drawn.
expected=(
  "Suite|Vantrel|Discovery|STOP CMD|GEMINI BRIDGE|Export Graph Snapshot|Exit|printserver"
  "Suite|Discovery|Quick Add Network Share|Save & Map Connection|Global Clear|Startup Configuration"
  "Suite|Vantrel|Discovery|Start Scan|Run Now|Scheduled Scans|Discovered hosts"
)
unread=0
for tab in 1 2 3; do
  IFS='|' read -r -a texts <<<"${expected[$((tab - 1))]}"
  # The tab is drawn when Wine gets to it, later on a busy machine: looked at again each second,
  # for at most 20 s, and judged by the last look.
  drawn=0
  for _ in $(seq 20); do
    sleep 1
    import -window "$window" "$artifacts/installed-tab-$tab.png"
    if bash "$here/../support/screen_text.sh" "$artifacts/installed-tab-$tab.png" "${texts[@]}" \
      >"$work/screen-$tab.txt" 2>&1; then
      drawn=1
      break
    fi
  done
  if [ $drawn = 0 ]; then
    cat "$work/screen-$tab.txt" >&2
    unread=1
  fi
  xdotool key --window "$window" ctrl+Tab
done
[ $unread = 0 ] || fail "the window left texts undrawn (screenshots: $artifacts)"

# Exit, and Yes in the box that asks.
exit_button=(${NORVANE_EXIT_BUTTON:-1122 58})  # in the 1300×900 layout
xdotool mousemove --window "$window" "${exit_button[@]}" click 1
wait_for 20 xdotool search --onlyvisible --name '^Exit$' || fail "Exit asked nothing"
xdotool key --window "$(xdotool search --onlyvisible --name '^Exit$' | head -1)" alt+y
status=0
timeout 30 tail --pid="$program" -f /dev/null || fail "the program did not end after Exit"
wait "$program" || status=$?
[ "$status" = 0 ] || fail "the program ended with status $status"

# Removing the program while it runs is refused and changes nothing (the uninstaller run in
# place, `_?=`, so its status is the answer).
wine "$program_files/norvane.exe" >"$work/norvane-again.out" 2>&1 &
running=$!
wait_for 120 xdotool search --onlyvisible --name '^Norvane$' || fail "the program did not start again"
status=0
# `_?=` takes the rest of the command line unquoted: the folder's short name has no blank.
timeout 120 wine "C:\\Program Files\\Norvane\\Uninstall.exe" /S "_?=C:\\PROGRA~1\\Norvane" ||
  status=$?
[ "$status" = 3 ] || fail "the uninstall went ahead while the program ran (status $status)"
[ -f "$program_files/norvane.exe" ] || fail "the refused uninstall removed norvane.exe"
kill "$running" 2>/dev/null; wait "$running" 2>/dev/null || true
wait_for 30 eval '! xdotool search --onlyvisible --name "^Norvane$"' || fail "the program did not end"

# The user's logon start of this program goes with it.
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
wine reg add "$run_key" /v Norvane /d '"C:\Program Files\Norvane\norvane.exe" --autostart --folder C:\vault' /f >/dev/null 2>&1 ||
  fail "cannot set a Run value"
cd /
timeout 120 wine "C:\\Program Files\\Norvane\\Uninstall.exe" /S || fail "the silent uninstall failed"
# The uninstaller hands its work to a copy of itself in the temporary folder and returns.
wait_for 60 test ! -e "$program_files/norvane.exe" || fail "the uninstall left norvane.exe behind"
wait_for 60 test ! -e "$program_files/norvane-cli.exe" || fail "the uninstall left norvane-cli.exe behind"
wait_for 60 eval '! wine reg query "$uninstall_key"' || fail "the uninstall left its registry key"
wine reg query "$run_key" /v Norvane >/dev/null 2>&1 && fail "the uninstall left the logon start behind"
echo "installer_smoke: installed, started, exited with status 0 and uninstalled"
