#!/usr/bin/env bash
# Checks a built norvane_<version>_amd64.deb as Debian would: its files, its control fields,
# lintian (no errors), desktop-file-validate, appstreamcli (offline), and an install and a
# removal with dpkg into a scratch root that knows this machine's installed packages.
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

lintian --fail-on error "$deb" >"$work/lintian" 2>&1 ||
  { cat "$work/lintian" >&2; fail "lintian found errors"; }
grep '^[EW]:' "$work/lintian" || true

# Install and remove in a scratch root: dpkg sees this machine's packages, so the dependencies
# computed from the programs must be ones Debian has installed here.
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/log"
cp /var/lib/dpkg/status "$root/var/lib/dpkg/status"
touch "$root/var/lib/dpkg/available"
dpkg=(dpkg --root="$root" --log=/dev/null --force-script-chrootless)
[ "$(id -u)" -eq 0 ] || dpkg+=(--force-not-root)
"${dpkg[@]}" -i "$deb" >"$work/dpkg" 2>&1 || { cat "$work/dpkg" >&2; fail "dpkg -i failed"; }
for f in "${files[@]}"; do [ -e "$root/$f" ] || fail "the install left out /$f"; done
"${dpkg[@]}" -r norvane >>"$work/dpkg" 2>&1 || { cat "$work/dpkg" >&2; fail "dpkg -r failed"; }
left=$(cd "$root" && find . -type f ! -path "./var/*" | head -5)
[ -z "$left" ] || fail "the removal left files behind: $left"
echo "check_package: $(basename "$deb") passes lintian, the validators, install and removal"
