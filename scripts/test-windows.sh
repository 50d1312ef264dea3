#!/usr/bin/env bash
# Cross-builds the Windows tree and runs its tests under Wine, inside a network namespace that
# has only loopback, so nothing Wine or the tests do reaches a network. One wineserver serves
# the whole run; the Wine prefix lives in the build tree. Fails loudly when Wine cannot start.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build-windows.sh"

export WINEPREFIX="$root/build-windows/wine-prefix"
. "$root/tests/windows/wine_env.sh"
mkdir -p "$WINEPREFIX"
# Nothing of the run is left in the user's home: what Wine could write there (menu entries,
# icons, file types) is listed before and compared after.
home_places=("${XDG_DATA_HOME:-$HOME/.local/share}"/{applications,desktop-directories,icons,mime}
  "${XDG_CONFIG_HOME:-$HOME/.config}/menus")
home_listing() { { find "${home_places[@]}" -printf '%p %s %T@\n' 2>/dev/null || true; } | sort; }
home_before=$(home_listing)
# Root makes the namespace directly; anyone else through a user namespace.
ns=(unshare --net)
[ "$(id -u)" -eq 0 ] || ns=(unshare --map-root-user --net)

"${ns[@]}" bash -euo pipefail -c '
  ip link set lo up
  # The agent listens on 50050 and up: never the own port of an outgoing connection here, so a
  # connection left in TIME_WAIT cannot stop a later test from listening there.
  echo 50050-50099 >/proc/sys/net/ipv4/ip_local_reserved_ports
  # Echo requests to 198.51.100.0/24 (a documentation range) go out on loopback and are never
  # answered: a silent target that stays on this namespace.
  ip route add 198.51.100.0/24 dev lo
  # snmpd and the SMTP servers the tests talk to (tests/windows/peers.sh).
  trap "peers_stop" EXIT
  . "$1/tests/windows/peers.sh"
  trap "wineserver --kill 2>/dev/null; peers_stop" EXIT
  cd "$1/build-windows"
  wineserver --kill 2>/dev/null || true  # one left over from an interrupted run
  wineserver --persistent
  . "$1/tests/windows/wine_fonts.sh"  # the fonts of a Windows machine, none of this one
  if ! timeout 300 wineboot --init >wineboot.log 2>&1; then
    echo "test-windows: Wine cannot start (wineboot failed); see build-windows/wineboot.log" >&2
    exit 1
  fi
  wine_fonts_install
  # Windows without a screen: the null graphics driver of Wine. A logoff or shutdown reaches the
  # programs as messages to their hidden windows, which Wine makes only with a graphics driver;
  # the window tests draw offscreen. Read when the desktop starts, hence the new wineserver.
  wine reg add "HKCU\\Software\\Wine\\Drivers" /v Graphics /d null /f >/dev/null
  wineserver --kill
  wineserver --wait
  wineserver --persistent
  if ! timeout 120 wine cmd /c ver >/dev/null 2>&1; then
    echo "test-windows: Wine cannot run a Windows program" >&2
    exit 1
  fi
  ctest --output-on-failure --timeout 600
' test-windows "$root" || status=$?
home_after=$(home_listing)
if [ "$home_after" != "$home_before" ]; then
  echo "test-windows: the run changed the user's home (< before, > after):" >&2
  diff <(printf '%s\n' "$home_before") <(printf '%s\n' "$home_after") | grep '^[<>]' >&2
  exit 1
fi
exit "${status:-0}"
