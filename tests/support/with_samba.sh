#!/usr/bin/env bash
# Runs a command beside a real Samba server and the session's GVfs daemon: smbd serves the shares
# "share" and "other" (fresh folders) on 127.0.0.1:445 to the user "tech" with the password in
# NORVANE_TEST_SMB_PASSWORD, and gvfsd runs on the session bus. Run it inside a network
# namespace and a private D-Bus session of the test's own (in_private_network.sh, then
# with_keyring.sh). The command finds the share's folder in NORVANE_TEST_SMB_FOLDER.
# Exits 77 (skipped) without root, which smbd's user database needs.
set -euo pipefail
[ "$(id -u)" -eq 0 ] || { echo "with_samba: needs root for smbd" >&2; exit 77; }
# A mount namespace of its own: GVfs's FUSE folder ($XDG_RUNTIME_DIR/gvfs) is mounted there and
# goes with it, whatever becomes of gvfsd.
if [ -z "${NORVANE_SAMBA_MOUNTS:-}" ]; then
  NORVANE_SAMBA_MOUNTS=private exec unshare --mount --propagation private "$0" "$@"
fi
dir=$(mktemp -d)
smbd_pid= gvfsd_pid=
cleanup() {
  [ -z "$gvfsd_pid" ] || kill "$gvfsd_pid" 2>/dev/null || true
  [ -z "$smbd_pid" ] || kill "$smbd_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT
mkdir -p "$dir"/{share,other,private,state,cache,lock}
export NORVANE_TEST_SMB_FOLDER=$dir/share NORVANE_TEST_SMB_USER=tech
export NORVANE_TEST_SMB_PASSWORD='Secr3t p4ss'
# The share's user "tech" stands for root, whose account smbd checks.
echo "root = tech" >"$dir/users.map"
cat >"$dir/smb.conf" <<CONF
[global]
  netbios name = NORVANETEST
  interfaces = lo
  bind interfaces only = yes
  smb ports = 445
  disable netbios = yes
  server role = standalone server
  server min protocol = SMB2
  private dir = $dir/private
  state directory = $dir/state
  cache directory = $dir/cache
  lock directory = $dir/lock
  pid directory = $dir/lock
  ncalrpc dir = $dir/lock/ncalrpc
  passdb backend = tdbsam:$dir/private/passdb.tdb
  username map = $dir/users.map
  log file = $dir/smbd.log
  load printers = no
  printing = bsd
  printcap name = /dev/null
  disable spoolss = yes
[share]
  path = $dir/share
  read only = no
[other]
  path = $dir/other
  read only = no
CONF
printf '%s\n%s\n' "$NORVANE_TEST_SMB_PASSWORD" "$NORVANE_TEST_SMB_PASSWORD" |
  smbpasswd -c "$dir/smb.conf" -a -s root >/dev/null
smbd -s "$dir/smb.conf" -F >"$dir/smbd.out" 2>&1 &
smbd_pid=$!
for _ in $(seq 1 100); do  # 10 s at most
  ss -ltn 2>/dev/null | grep -q '127.0.0.1:445 ' && break
  sleep 0.1
done
ss -ltn | grep -q '127.0.0.1:445 ' || { cat "$dir/smbd.out" >&2; echo "with_samba: smbd did not start" >&2; exit 1; }
/usr/libexec/gvfsd >"$dir/gvfsd.out" 2>&1 &
gvfsd_pid=$!
for _ in $(seq 1 100); do
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner org.gtk.vfs.Daemon 2>/dev/null | grep -q true && break
  sleep 0.1
done
status=0
"$@" || status=$?
exit $status
