#!/usr/bin/env bash
# Checks a built norvane_<version>_amd64.deb as Debian would: its files, its control fields,
# lintian (pedantic), the spelling of the programs' texts, desktop-file-validate, appstreamcli (offline), the calls its maintainer
# scripts make, and an install, an upgrade, a removal and a purge with dpkg into a scratch root
# that knows this machine's installed packages.
# Usage: check_package.sh DEB
set -euo pipefail
deb=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "check_package: $*" >&2
  exit 1
}

files=(
  usr/bin/norvane usr/bin/norvane-cli
  usr/share/applications/org.norvane.Norvane.desktop
  usr/share/metainfo/org.norvane.Norvane.metainfo.xml
  usr/share/icons/hicolor/scalable/apps/norvane.svg
  usr/share/icons/hicolor/48x48/apps/norvane.png
  usr/share/icons/hicolor/256x256/apps/norvane.png
  usr/share/man/man1/norvane-cli.1.gz
  usr/share/man/man1/norvane.1.gz
  usr/share/doc/norvane/copyright usr/share/doc/norvane/changelog.gz
  usr/share/norvane/monitoring/norvane-rules.yml usr/share/norvane/monitoring/grafana-dashboard.json
  lib/systemd/system/norvane-agent.service
)
dpkg-deb -c "$deb" >"$work/contents"
for f in "${files[@]}"; do
  grep -q " \./$f\$" "$work/contents" || fail "the package has no /$f"
done
depends=$(dpkg-deb -f "$deb" Depends)
[[ $depends != *libcpp-httplib* ]] || fail "Depends names cpp-httplib, which only a test uses: $depends"
for lib in libqt6widgets6 libcurl4 libsecret-1-0 qt6-qpa-plugins; do
  [[ $depends == *"$lib"* ]] || fail "Depends lacks $lib (dpkg-shlibdeps): $depends"
done
[ "$(dpkg-deb -f "$deb" Recommends)" = "ieee-data, gvfs-backends, gvfs-fuse" ] ||
  fail "ieee-data, gvfs-backends and gvfs-fuse are not recommended"
[ "$(dpkg-deb -f "$deb" Package)" = norvane ] || fail "the package is not named norvane"

dpkg-deb -x "$deb" "$work/files"
desktop-file-validate "$work/files/usr/share/applications/org.norvane.Norvane.desktop" ||
  fail "desktop-file-validate refused the desktop entry"
appstreamcli validate --no-net --pedantic \
  "$work/files/usr/share/metainfo/org.norvane.Norvane.metainfo.xml" >"$work/appstream" 2>&1 ||
  { cat "$work/appstream" >&2; fail "appstreamcli refused the metainfo"; }
# The manual page is made from the program's own help.
zcat "$work/files/usr/share/man/man1/norvane-cli.1.gz" | grep -qF -- '\-\-metrics\-listen' ||
  fail "the manual page does not hold norvane-cli's options"
[ "$(stat -c %a "$work/files/usr/bin/norvane")" = 755 ] || fail "/usr/bin/norvane is not 755"

# Every tag fails but one: the override of spelling-error-in-binary, which a build whose
# machine code happens to hold no cut word leaves unused (packaging/linux/lintian-overrides says
# why the tag is overridden whole). The programs' texts are spell-checked in their source below.
lintian --pedantic --display-info "$deb" >"$work/lintian" 2>&1 ||
  { cat "$work/lintian" >&2; fail "lintian could not check the package"; }
tags=$(grep '^[EWIP]:' "$work/lintian" |
  grep -v '^I: norvane: unused-override spelling-error-in-binary  \[[^]]*\]$' || true)
[ -z "$tags" ] || { cat "$work/lintian" >&2; fail "lintian (pedantic) found tags"; }
# The texts the programs print, as their source spells them, against lintian's own list of
# misspellings (and words said twice), naming the source file.
sources=$(cd "$(dirname "$0")/../.." && pwd)
for folder in src cli; do
  python3 "$sources/tests/packaging/string_literals.py" "$sources/$folder" "$work/texts/$folder"
done
(cd "$work/texts" && find . -type f -printf '%P\n' | sort | xargs spellintian) >"$work/spelling"
[ ! -s "$work/spelling" ] ||
  { cat "$work/spelling" >&2; fail "the programs' texts are misspelt (files under src/ and cli/)"; }

# The maintainer scripts do what dh_installsystemd's do, each step on its own with systemd
# running (a private /run saying so) and systemctl, deb-systemd-invoke and deb-systemd-helper
# standing in, writing down how they are called.
dpkg-deb -e "$deb" "$work/control"
if [ "$(id -u)" -eq 0 ] && unshare --mount true 2>/dev/null; then
  mkdir -p "$work/stubs"
  for tool in systemctl deb-systemd-invoke deb-systemd-helper; do
    printf '#!/bin/sh\necho "%s $*" >>"%s"\n[ "$1" != debian-installed ]\n' \
      "$tool" "$work/calls" >"$work/stubs/$tool"
    chmod 755 "$work/stubs/$tool"
  done
  step() {  # SCRIPT ARGS...: the calls it makes, one a line
    : >"$work/calls"
    unshare --mount --propagation private sh -c \
      'mount -t tmpfs none /run && mkdir -p /run/systemd/system && exec "$@"' sh \
      env PATH="$work/stubs:$PATH" "$work/control/$1" "${@:2}" ||
      fail "$1 ${*:2} failed"
    tr '\n' ';' <"$work/calls"
  }
  unit=norvane-agent.service
  expect() {
    local got
    got=$(step "${@:2}")
    [ "$got" = "$1" ] || fail "${*:2}: called '$got', not '$1'"
  }
  expect "deb-systemd-helper debian-installed $unit;deb-systemd-helper update-state $unit;systemctl --system daemon-reload;" postinst configure
  expect "deb-systemd-helper debian-installed $unit;deb-systemd-helper update-state $unit;systemctl --system daemon-reload;deb-systemd-invoke try-restart $unit;" postinst configure 0.0.9
  expect "" prerm upgrade 0.1.0
  expect "deb-systemd-invoke stop $unit;" prerm remove
  expect "systemctl --system daemon-reload;deb-systemd-helper mask $unit;" postrm remove
  expect "deb-systemd-helper purge $unit;deb-systemd-helper unmask $unit;" postrm purge
else
  echo "check_package: the maintainer scripts' calls are not checked (needs root for a private /run)"
fi

# Install, upgrade over the previous version, remove and purge in a scratch root: dpkg sees this
# machine's packages, so the dependencies computed from the programs must be ones Debian has
# installed here. The scripts run with DPKG_ROOT set, so deb-systemd-helper keeps its state in
# the scratch root and nothing is started or reloaded on this machine.
dpkg-deb -R "$deb" "$work/previous"
sed -i 's/^Version: .*/Version: 0.0.9/' "$work/previous/DEBIAN/control"
dpkg-deb --root-owner-group -b "$work/previous" "$work/previous.deb" >/dev/null
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/log"
cp /var/lib/dpkg/status "$root/var/lib/dpkg/status"
touch "$root/var/lib/dpkg/available"
dpkg=(dpkg --root="$root" --log=/dev/null --force-script-chrootless)
[ "$(id -u)" -eq 0 ] || dpkg+=(--force-not-root)
host_state=/var/lib/systemd/deb-systemd-helper-enabled/norvane-agent.service.dsh-also
host_had_state=no
[ -e "$host_state" ] && host_had_state=yes
"${dpkg[@]}" -i "$work/previous.deb" >"$work/dpkg" 2>&1 ||
  { cat "$work/dpkg" >&2; fail "dpkg -i of the previous version failed"; }
for f in "${files[@]}"; do [ -e "$root/$f" ] || fail "the install left out /$f"; done
[ -e "$root$host_state" ] || fail "the install did not record the unit's state"
# The administrator enables the agent; the upgrade keeps it enabled, the purge takes it away.
wants=etc/systemd/system/multi-user.target.wants/norvane-agent.service
mkdir -p "$(dirname "$root/$wants")"
ln -s /lib/systemd/system/norvane-agent.service "$root/$wants"  # as systemctl enable does
"${dpkg[@]}" -i "$deb" >>"$work/dpkg" 2>&1 || { cat "$work/dpkg" >&2; fail "the upgrade failed"; }
[ "$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f '${Version}' norvane)" != 0.0.9 ] ||
  fail "the upgrade left the previous version"
[ -L "$root/$wants" ] || fail "the upgrade dropped the administrator's enable link"
"${dpkg[@]}" -r norvane >>"$work/dpkg" 2>&1 || { cat "$work/dpkg" >&2; fail "dpkg -r failed"; }
left=$(cd "$root" && find . -type f ! -path "./var/*" ! -path "./etc/*" | head -5)
[ -z "$left" ] || fail "the removal left files behind: $left"
"${dpkg[@]}" -P norvane >>"$work/dpkg" 2>&1 || { cat "$work/dpkg" >&2; fail "dpkg -P failed"; }
left=$(cd "$root" && find etc var/lib/systemd -name 'norvane-agent*' 2>/dev/null | head -5)
[ -z "$left" ] || fail "the purge left the unit's links or state behind: $left"
[ "$host_had_state" = yes ] || [ ! -e "$host_state" ] ||
  fail "the scripts touched this machine's own systemd state"
echo "check_package: $(basename "$deb") passes lintian (pedantic), the validators, its maintainer scripts, install, upgrade, removal and purge"
