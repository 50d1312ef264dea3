#!/usr/bin/env bash
# Installs every Debian package Norvane needs to build, run, test and benchmark.
# Non-interactive and idempotent: packages already present are skipped.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build pkg-config git ccache clang-format
  # LLVM's linker: links in a fraction of the default one's time
  lld
  # the fuzzers (libFuzzer comes with clang's run-time libraries)
  clang libclang-rt-14-dev
  # libraries
  qt6-base-dev qt6-qpa-plugins libqcustomplot-dev libhpdf-dev libsnmp-dev libpcap-dev
  libcurl4-openssl-dev libssl-dev libsecret-1-dev nlohmann-json3-dev libcpp-httplib-dev
  libyaml-dev libcrypt-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # run time: fonts, display, desktop helpers, network tools the console runs
  fonts-noto-color-emoji fonts-dejavu-core xdg-utils libcap2-bin
  iproute2 iputils-ping net-tools mtr-tiny traceroute samba-common-bin
  # the IEEE registries of MAC address blocks (vendor names)
  ieee-data
  # test peers and tools
  xvfb xauth xdotool x11-utils imagemagick poppler-utils dbus gnome-keyring libsecret-tools
  snmpd snmp python3 python3-aiosmtpd python3-jsonschema procps avahi-daemon fping nmap
  # bcrypt password hashes made as a Prometheus exporter's web-config asks (htpasswd -B)
  apache2-utils
  # reading what the window draws (OCR of its screenshots)
  tesseract-ocr tesseract-ocr-eng
  # the monitoring engine the metrics are checked against (promtool and a real server)
  prometheus
  # the Debian package: its manual page and icons made, and its checks
  help2man librsvg2-bin lintian desktop-file-utils appstream
  # SMB shares through GVfs, and the Samba server the tests mount them from
  gvfs-daemons gvfs-backends gvfs-fuse samba
  # the Windows build (its libraries from Debian's source packages), its installer and its
  # tests under Wine
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev dpkg-dev nsis googletest wine wine64 util-linux
  # the fonts a Windows machine has, by their free equivalents, for the Wine prefixes: Tahoma,
  # Arial, Times New Roman and Courier New (Liberation), Segoe UI Emoji/Symbol (Symbola)
  fonts-wine fonts-liberation2 fonts-symbola
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "deps: all ${#PACKAGES[@]} packages present"
  exit 0
fi

SUDO=()
[ "$(id -u)" -eq 0 ] || SUDO=(sudo)
export DEBIAN_FRONTEND=noninteractive
APT=("${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 -y -q)
echo "deps: installing ${missing[*]}"
"${APT[@]}" update
"${APT[@]}" install --no-install-recommends "${missing[@]}"
# The tests start Prometheus and Samba themselves; the packages' own services (Prometheus on
# every interface's port 9090, Samba's file server) are not wanted on a technician's machine.
stop_service() {  # package, services...
  local package=$1
  shift
  [[ " ${missing[*]} " == *" $package "* ]] && command -v systemctl >/dev/null &&
    [ -d /run/systemd/system ] || return 0
  "${SUDO[@]}" systemctl disable --now "$@" ||
    echo "deps: could not stop $*; stop them with: systemctl disable --now $*" >&2
}
stop_service prometheus prometheus.service
stop_service samba smbd.service nmbd.service samba-ad-dc.service
