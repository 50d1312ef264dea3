#!/usr/bin/env bash
# The Norvane network lab: Linux network namespaces joined by a bridge, with no route out.
#
#   tests/lab/lab.sh up [--bench]   build the lab (any previous one is torn down first);
#                                   --bench adds the benchmark hosts (see below)
#   tests/lab/lab.sh down           stop the lab's processes and remove every nvlab- namespace
#   tests/lab/lab.sh status         print the layout and the state of the lab's processes
#
# Layout (every namespace is called nvlab-*):
#   nvlab-sw    bridge br0 (the lab's switch; STP off, no multicast snooping); one veth port per
#               namespace below, created inside nvlab-sw with its peer moved straight into the
#               other namespace
#   nvlab-scan  lab0 198.18.1.2/24, default route "dev lab0": the scanner; tests run here;
#               also fd00:4e56:1::2/64 (IPv6 is on only where an address says so: the scanner,
#               h10 and h11, each with the same last number as its IPv4 address)
#               its resolver is the lab's (/etc/netns/nvlab-scan/resolv.conf, which `ip netns
#               exec` mounts over /etc/resolv.conf: nameserver 198.18.1.53, 2 s time-out, one
#               try); $NVLAB_STATE/resolv-dead.conf names the silent address instead (glibc's
#               own time-outs), for a bind mount over /etc/resolv.conf under `unshare -m`
#   nvlab-dns   eth0 198.18.1.53 and .54 (/32 each), MAC 02:4e:56:00:01:35: the lab's DNS
#               resolver (dns_responder.py). .53 answers PTR and A for scanner.nvlab.test
#               (.1.2), h10..h13.nvlab.test and labhost-C-D.nvlab.test (every address of
#               198.18.2.0/24, 198.18.4.0/22, 198.18.128.0/17), NXDOMAIN for other names, and
#               never answers the reverse names of 198.18.3.0/24; .54 drops every query. Only
#               the scanner talks to it, through static neighbour entries on both sides
#               (NOARP, which neither `ip neigh show` nor /proc/net/arp lists): it answers no
#               ARP and no ping, and only UDP from port 53 has a route out (no TCP reset, no
#               ICMP error), so sweeps of 198.18.1.0/24 find no host there
#   nvlab-h10   eth0 198.18.1.10  TCP 22,80; snmpd v1/v2c "labcomm", sysName lab-h10;
#               plain mDNS responder (mdns_responder.py) for lab-h10.local
#   nvlab-h11   eth0 198.18.1.11  TCP 443; snmpd v1/v2c "labcomm" whose view leaves out sysName;
#               a hostile NetBIOS name service (netbios_responder.py) whose node status replies
#               end inside their name table
#   nvlab-h12   eth0 198.18.1.12  TCP 80; ignores ping (icmp_echo_ignore_all), still answers ARP;
#               mDNS responder answering only address questions (A, reverse PTR) for lab-h12.local
#   nvlab-h13   eth0 198.18.1.13  TCP 3389; avahi-daemon with Debian's default publishing
#               (addresses only, no workstation or other service) for lab-h13.local; Samba's
#               nmbd as NetBIOS name LAB-H13 in workgroup NVLAB (no browsing, no smbd), its
#               configuration and every file it writes under $NVLAB_STATE/h13/samba
#   the answer-timing network 198.18.3.0/24 (the scanner also has 198.18.3.2/24 on lab0):
#   nvlab-r1    eth0 198.18.3.1   a router that answers ping and sends "host unreachable" for
#               198.18.3.128/25 (an unreachable route; the scanner routes that half through it)
#   nvlab-h20   eth0 198.18.3.20  answers ping 300 ms late: its kernel's echo replies are off
#               and slow_echo.py answers from a raw socket
#   every other address of 198.18.3.0/24 has no host
#   with --bench:
#   nvlab-b1/b2 198.18.2.10-27 (9 each) and 10 addresses each in 198.18.4.0/22, answer ping
#   nvlab-b3/b4 198.18.2.28 and .29, ignore ping
#   nvlab-b5    answers for every address of 198.18.128.0/17 (a local route: ARP and ping; the
#               scanner routes the /17 through 198.18.128.1), so the /16 holds 32,768 more
#               live hosts
#   so 198.18.2.0/24 holds 20 live hosts (2 silent to ping) and 198.18.4.0/22 20 live hosts;
#   the scanner gets 198.18.2.2/24, 198.18.4.2/22 and 198.18.0.2/16 beside its own address.
#
# Nothing is added to the machine's own namespace: no link, address, route or sysctl. The
# lab uses addresses from 198.18.0.0/15 only, and every host's default route points back into
# the lab. Processes are started detached, each with a pidfile under $NVLAB_STATE
# (default /tmp/nvlab); `down` stops them by those pids (only when they still live in a lab
# namespace), then any other process left in a lab namespace, then removes the namespaces and
# /etc/netns/nvlab-scan (and /etc/netns itself when nothing else is left in it).
# Concurrent runs are serialised with flock on $NVLAB_LOCK (default /tmp/nvlab.lock).
set -euo pipefail

LAB_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
STATE="${NVLAB_STATE:-/tmp/nvlab}"
LOCK="${NVLAB_LOCK:-/tmp/nvlab.lock}"
PY=/usr/bin/python3
SW=nvlab-sw
SCAN=nvlab-scan
SCAN_IF=lab0
SCAN_IP=198.18.1.2
SCAN_MAC=02:4e:56:00:01:02
LAB6=fd00:4e56:1  # the lab's IPv6 network, fd00:4e56:1::/64 (a unique local prefix)
SCAN_IP6=$LAB6::2
COMMUNITY=labcomm
DNS_NS=nvlab-dns
DNS_IP=198.18.1.53
DNS_SILENT_IP=198.18.1.54
DNS_MAC=02:4e:56:00:01:35
NETNS_ETC=/etc/netns  # `ip netns exec NS` mounts each file of $NETNS_ETC/NS over /etc

# name address mac tcp-ports role
HOSTS=(
  "h10 198.18.1.10 02:4e:56:00:01:0a 22,80 snmp+responder"
  "h11 198.18.1.11 02:4e:56:00:01:0b 443 snmp-without-sysname+netbios-cut"
  "h12 198.18.1.12 02:4e:56:00:01:0c 80 ignores-ping"
  "h13 198.18.1.13 02:4e:56:00:01:0d 3389 avahi+nmbd"
)
SLOW_NET_SCANNER=198.18.3.2/24
ROUTER_IP=198.18.3.1
ROUTER_MAC=02:4e:56:00:03:01
UNREACHABLE_NET=198.18.3.128/25
SLOW_IP=198.18.3.20
SLOW_MAC=02:4e:56:00:03:14
SLOW_DELAY=0.3

# name mac pings addresses...
BENCH_HOSTS=(
  "b1 02:4e:56:00:02:01 yes $(printf '198.18.2.%s/24 ' {10..18}) $(printf '198.18.4.%s/22 ' {10..14}) $(printf '198.18.6.%s/22 ' {10..14})"
  "b2 02:4e:56:00:02:02 yes $(printf '198.18.2.%s/24 ' {19..27}) $(printf '198.18.5.%s/22 ' {20..24}) $(printf '198.18.7.%s/22 ' {200..204})"
  "b3 02:4e:56:00:02:03 no 198.18.2.28/24"
  "b4 02:4e:56:00:02:04 no 198.18.2.29/24"
)

log() { echo "lab.sh: $*" >&2; }
die() { log "$*"; exit 1; }

lab_namespaces() { ip netns list 2>/dev/null | awk '{print $1}' | grep '^nvlab-' | sort || true; }

# True when pid $1 runs inside one of the lab's namespaces.
in_lab() {
  [[ $1 =~ ^[0-9]+$ && -d /proc/$1 ]] || return 1
  ip netns identify "$1" 2>/dev/null | grep -q '^nvlab-'
}

# wait_until SECONDS WHAT CMD...: runs CMD every 0.2 s until it succeeds; fails after SECONDS.
wait_until() {
  local limit=$1 what=$2
  shift 2
  local deadline=$((SECONDS + limit))
  until "$@" >/dev/null 2>&1; do
    if ((SECONDS >= deadline)); then
      log "timed out after ${limit}s waiting for $what"
      return 1
    fi
    sleep 0.2
  done
}

with_lock() {
  if [[ ${NVLAB_LOCK_HELD:-} == 1 ]]; then
    "$@"
    return
  fi
  exec 9>>"$LOCK"
  flock -w 900 9 || die "another lab run still holds $LOCK after 900 s"
  NVLAB_LOCK_HELD=1 "$@"
}

check_tools() {
  [[ $(id -u) == 0 ]] || die "the lab needs root"
  local tool
  for tool in ip setsid unshare flock timeout ping getent snmpget snmpd avahi-daemon nmbd \
    nmblookup "$PY"; do
    command -v "$tool" >/dev/null || die "missing '$tool' (scripts/deps.sh installs the lab's tools)"
  done
}

ns_new() {
  local ns=$1
  ip netns add "$ns"
  ip -n "$ns" link set lo up
  ip netns exec "$ns" sysctl -q -w "net.ipv4.ping_group_range=0 2147483647" \
    net.ipv4.conf.all.rp_filter=0 net.ipv4.conf.default.rp_filter=0
  # IPv6 stays off unless ipv6_on turns it on for one interface: no duplicate-address
  # detection or router solicitations.
  if [[ -d /proc/sys/net/ipv6 ]]; then
    ip netns exec "$ns" sysctl -q -w net.ipv6.conf.all.disable_ipv6=1 \
      net.ipv6.conf.default.disable_ipv6=1
  fi
}

# ipv6_on NS IFNAME ADDRESS: IPv6 on this interface (and loopback, so the namespace answers its
# own address) with a fixed address, at once usable (no duplicate-address detection, no router
# solicitations or advertisements taken).
ipv6_on() {
  local ns=$1 ifname=$2 address=$3
  ip netns exec "$ns" sysctl -q -w "net.ipv6.conf.$ifname.accept_dad=0" \
    "net.ipv6.conf.$ifname.accept_ra=0" "net.ipv6.conf.$ifname.router_solicitations=0" \
    "net.ipv6.conf.$ifname.disable_ipv6=0" net.ipv6.conf.lo.disable_ipv6=0
  ip -n "$ns" addr add "$address/64" dev "$ifname" nodad
}

# attach NS IFNAME MAC: a veth pair from the bridge's namespace into NS, port enslaved to br0.
attach() {
  local ns=$1 ifname=$2 mac=$3 port="p-${1#nvlab-}"
  ip -n "$SW" link add "$port" type veth peer name "$ifname" netns "$ns"
  ip -n "$SW" link set "$port" master br0
  ip -n "$SW" link set "$port" up
  ip -n "$ns" link set "$ifname" address "$mac"
  ip -n "$ns" link set "$ifname" up
}

# spawn NAME NS CMD...: CMD detached inside NS, pid in $STATE/NAME.pid, output in $STATE/NAME.log.
spawn() {
  local name=$1 ns=$2
  shift 2
  # fd 9 is the lab lock: a daemon must not keep it.
  # shellcheck disable=SC2016  # $$, $0 and $@ belong to the inner shell
  ip netns exec "$ns" setsid -f sh -c 'echo $$ >"$0"; exec "$@"' "$STATE/$name.pid" "$@" \
    >"$STATE/$name.log" 2>&1 </dev/null 9>&- ||
    { log "$name did not start: $(tail -5 "$STATE/$name.log")"; return 1; }
  wait_until 5 "$name to start" test -s "$STATE/$name.pid"
}

snmpd_conf() {
  local name=$1 ip=$2 hide_sysname=$3
  {
    echo "agentAddress udp:$ip:161"
    if [[ $hide_sysname == yes ]]; then
      echo "view labview included .1"
      echo "view labview excluded .1.3.6.1.2.1.1.5"
      echo "rocommunity $COMMUNITY 198.18.0.0/15 -V labview"
      echo "sysDescr Norvane lab host $name (sysName outside the view)"
    else
      echo "rocommunity $COMMUNITY 198.18.0.0/15"
      echo "sysDescr Norvane lab host $name"
    fi
    echo "sysName lab-$name"
    echo "sysLocation Norvane network lab"
    echo "sysContact nobody"
    echo "dontLogTCPWrappersConnects yes"
  } >"$STATE/$name/snmpd.conf"
}

start_snmpd() {
  local name=$1 ip=$2 hide_sysname=$3 ns="nvlab-$1"
  snmpd_conf "$name" "$ip" "$hide_sysname"
  spawn "snmpd-$name" "$ns" env MIBS= MIBDIRS= SNMP_PERSISTENT_DIR="$STATE/$name" \
    snmpd -f -C -c "$STATE/$name/snmpd.conf" -Lf "$STATE/$name/snmpd.log" \
    -p "$STATE/$name/snmpd.pid" -I -smux
  wait_until 10 "snmpd on $ip" ip netns exec "$ns" env MIBS= snmpget -v2c -c "$COMMUNITY" \
    -t 0.5 -r 0 "$ip" 1.3.6.1.2.1.1.3.0
}

start_avahi() {
  local name=$1 ns="nvlab-$1"
  cat >"$STATE/$name/avahi-daemon.conf" <<EOF
[server]
host-name=lab-$name
domain-name=local
use-ipv4=yes
use-ipv6=no
allow-interfaces=eth0
enable-dbus=no
ratelimit-interval-usec=1000000
ratelimit-burst=1000
[wide-area]
enable-wide-area=no
[publish]
publish-addresses=yes
publish-hinfo=no
publish-workstation=no
publish-domain=no
[reflector]
enable-reflector=no
EOF
  # avahi-daemon keeps its pid file and socket in /run/avahi-daemon: each instance gets a
  # private mount namespace with its own /run, so instances never meet each other or a system one.
  # shellcheck disable=SC2016  # $0 belongs to the inner shell
  spawn "avahi-$name" "$ns" unshare -m --propagation private sh -c \
    'mount -t tmpfs -o mode=0755,size=1m nvlab-run /run && mkdir /run/avahi-daemon &&
     exec avahi-daemon --no-drop-root --no-chroot --no-rlimits --no-proc-title -f "$0"' \
    "$STATE/$name/avahi-daemon.conf"
  wait_until 15 "avahi-daemon in $ns" grep -q "Server startup complete" "$STATE/avahi-$name.log"
}

# Samba's NetBIOS name server alone, as a Windows host's name service: it answers name queries
# and node status for LAB-<NAME> in workgroup NVLAB; it neither browses nor elects.
start_nmbd() {
  local name=$1 ip=$2 dir="$STATE/$1/samba"
  local netbios_name="LAB-${name^^}"
  mkdir -p "$dir"/{private,state,cache,lock}
  cat >"$dir/smb.conf" <<EOF
[global]
  netbios name = $netbios_name
  workgroup = NVLAB
  interfaces = $ip/24
  bind interfaces only = yes
  disable netbios = no
  server role = standalone server
  local master = no
  domain master = no
  preferred master = no
  wins support = no
  dns proxy = no
  private dir = $dir/private
  state directory = $dir/state
  cache directory = $dir/cache
  lock directory = $dir/lock
  pid directory = $dir/lock
  ncalrpc dir = $dir/lock/ncalrpc
  log file = $dir/nmbd.log
  nmbd:socket dir = $dir/nmbd
  load printers = no
  printcap name = /dev/null
EOF
  # --log-basename: the folder for core dumps too, which nmbd makes before it reads its
  # configuration.
  spawn "nmbd-$name" "nvlab-$name" nmbd --foreground --no-process-group --debug-stdout \
    --configfile="$dir/smb.conf" --log-basename="$dir"
  # The node status the lab tests ask for, from the scanner (nmbd answers it some 30 ms after
  # its start).
  wait_until 30 "nmbd on $ip to answer node status" sh -c \
    "ip netns exec $SCAN nmblookup --configfile='$dir/smb.conf' -A $ip | grep -q '$netbios_name'"
}

start_netbios_cut() {
  local name=$1 ip=$2
  spawn "netbios-$name" "nvlab-$name" "$PY" "$LAB_DIR/netbios_responder.py" \
    --ready "$STATE/$name/netbios.ready" --address "$ip"
  wait_until 10 "the NetBIOS responder of $name" test -s "$STATE/$name/netbios.ready"
}

start_listener() {
  local name=$1 ip=$2 ports=$3
  # shellcheck disable=SC2086  # one argument per port
  spawn "tcp-$name" "nvlab-$name" "$PY" "$LAB_DIR/tcp_listener.py" --ready "$STATE/$name/tcp.ready" \
    "$ip" ${ports//,/ }
  wait_until 10 "TCP listener of $name" test -s "$STATE/$name/tcp.ready"
  local port
  for port in ${ports//,/ }; do
    wait_until 5 "TCP $ip:$port" ip netns exec "nvlab-$name" timeout 1 bash -c "exec 3<>/dev/tcp/$ip/$port"
  done
}

start_responder() {
  local name=$1 ip=$2
  shift 2
  spawn "mdns-$name" "nvlab-$name" "$PY" "$LAB_DIR/mdns_responder.py" \
    --ready "$STATE/$name/mdns.ready" --name "lab-$name" --address "$ip" "$@"
  wait_until 10 "mDNS responder of $name" test -s "$STATE/$name/mdns.ready"
}

# The lab's DNS resolver, reachable by the scanner alone and invisible to its sweeps.
start_dns() {
  mkdir -p "$STATE/dns"
  ns_new "$DNS_NS"
  attach "$DNS_NS" eth0 "$DNS_MAC"
  ip -n "$DNS_NS" addr add "$DNS_IP/32" dev eth0
  ip -n "$DNS_NS" addr add "$DNS_SILENT_IP/32" dev eth0
  ip netns exec "$DNS_NS" sysctl -q -w net.ipv4.conf.all.arp_ignore=8 net.ipv4.icmp_echo_ignore_all=1
  ip -n "$DNS_NS" neigh add "$SCAN_IP" lladdr "$SCAN_MAC" dev eth0 nud noarp
  ip -n "$DNS_NS" route add "$SCAN_IP/32" dev eth0 table 53
  ip -n "$DNS_NS" rule add ipproto udp sport 53 lookup 53 pref 100
  ip -n "$SCAN" neigh add "$DNS_IP" lladdr "$DNS_MAC" dev "$SCAN_IF" nud noarp
  ip -n "$SCAN" neigh add "$DNS_SILENT_IP" lladdr "$DNS_MAC" dev "$SCAN_IF" nud noarp
  # A NOARP entry is never marked used, so the kernel's garbage collection would drop it after
  # gc_stale_time (60 s) and the resolver would fall silent mid-run: a day on both sides.
  ip netns exec "$SCAN" sysctl -q -w "net.ipv4.neigh.$SCAN_IF.gc_stale_time=86400"
  ip netns exec "$DNS_NS" sysctl -q -w net.ipv4.neigh.eth0.gc_stale_time=86400
  spawn dns "$DNS_NS" "$PY" "$LAB_DIR/dns_responder.py" --ready "$STATE/dns/dns.ready" \
    --address "$DNS_IP" --silent "$DNS_SILENT_IP"
  wait_until 10 "the lab's DNS resolver" test -s "$STATE/dns/dns.ready"

  mkdir -p "$NETNS_ETC/$SCAN"
  printf 'nameserver %s\noptions timeout:2 attempts:1\n' "$DNS_IP" >"$NETNS_ETC/$SCAN/resolv.conf"
  printf 'nameserver %s\n' "$DNS_SILENT_IP" >"$STATE/resolv-dead.conf"
  wait_until 10 "the scanner's resolver to name $SCAN_IP" ip netns exec "$SCAN" getent hosts "$SCAN_IP"
}

# The answer-timing network: a router that says "host unreachable" and a host that answers late.
start_timing_network() {
  ip -n "$SCAN" addr add "$SLOW_NET_SCANNER" dev "$SCAN_IF"
  ns_new nvlab-r1
  attach nvlab-r1 eth0 "$ROUTER_MAC"
  ip -n nvlab-r1 addr add "$ROUTER_IP/24" dev eth0
  # Every refused packet gets its ICMP error: no rate limit on them.
  ip netns exec nvlab-r1 sysctl -q -w net.ipv4.ip_forward=1 net.ipv4.icmp_ratelimit=0
  ip -n nvlab-r1 route add unreachable "$UNREACHABLE_NET"
  ip -n "$SCAN" route add "$UNREACHABLE_NET" via "$ROUTER_IP" dev "$SCAN_IF"

  mkdir -p "$STATE/h20"
  ns_new nvlab-h20
  attach nvlab-h20 eth0 "$SLOW_MAC"
  ip -n nvlab-h20 addr add "$SLOW_IP/24" dev eth0
  ip -n nvlab-h20 route add default dev eth0
  ip netns exec nvlab-h20 sysctl -q -w net.ipv4.icmp_echo_ignore_all=1
  spawn slow-echo-h20 nvlab-h20 "$PY" "$LAB_DIR/slow_echo.py" --ready "$STATE/h20/slow.ready" \
    --delay "$SLOW_DELAY" "$SLOW_IP"
  wait_until 10 "the slow echo of h20" test -s "$STATE/h20/slow.ready"
}

# up_impl under the lock; a lab that fails half-way is removed again.
up_guarded() {
  UP_DONE=0
  # The step that failed, named: a command whose own words went to a log file says nothing.
  set -E
  trap 'log "step failed (status $?) at lab.sh line $LINENO: $BASH_COMMAND"' ERR
  trap 'if [[ $UP_DONE != 1 ]]; then log "building the lab failed; tearing it down"; down_impl; fi' EXIT
  up_impl "$1"
  UP_DONE=1
}

up_impl() {
  local bench=$1
  check_tools
  down_impl
  mkdir -p "$STATE"
  chmod 755 "$STATE"

  ns_new "$SW"
  ip -n "$SW" link add br0 type bridge stp_state 0 forward_delay 0 mcast_snooping 0
  ip -n "$SW" link set br0 up

  ns_new "$SCAN"
  attach "$SCAN" "$SCAN_IF" "$SCAN_MAC"
  ip -n "$SCAN" addr add "$SCAN_IP/24" dev "$SCAN_IF"
  ip -n "$SCAN" route add default dev "$SCAN_IF"
  ipv6_on "$SCAN" "$SCAN_IF" "$SCAN_IP6"
  start_dns

  local entry name ip mac ports role
  for entry in "${HOSTS[@]}"; do
    read -r name ip mac ports role <<<"$entry"
    mkdir -p "$STATE/$name"
    ns_new "nvlab-$name"
    attach "nvlab-$name" eth0 "$mac"
    ip -n "nvlab-$name" addr add "$ip/24" dev eth0
    ip -n "nvlab-$name" route add default dev eth0
    if [[ $name == h10 || $name == h11 ]]; then
      ipv6_on "nvlab-$name" eth0 "$LAB6::${ip##*.}"
    fi
    if [[ $role == ignores-ping ]]; then
      ip netns exec "nvlab-$name" sysctl -q -w net.ipv4.icmp_echo_ignore_all=1
    fi
    start_listener "$name" "$ip" "$ports"
    case $role in
      snmp+responder) start_snmpd "$name" "$ip" no; start_responder "$name" "$ip" ;;
      snmp-without-sysname+netbios-cut) start_snmpd "$name" "$ip" yes; start_netbios_cut "$name" "$ip" ;;
      avahi+nmbd) start_avahi "$name"; start_nmbd "$name" "$ip" ;;
      ignores-ping) start_responder "$name" "$ip" --addresses-only ;;
    esac
  done

  start_timing_network

  if [[ $bench == yes ]]; then
    # The scanner sits on the benchmark networks too, as a technician's machine sits on the
    # network it sweeps.
    ip -n "$SCAN" addr add 198.18.2.2/24 dev "$SCAN_IF"
    ip -n "$SCAN" addr add 198.18.4.2/22 dev "$SCAN_IF"
    ip -n "$SCAN" addr add 198.18.0.2/16 dev "$SCAN_IF"
    local pings addrs a
    for entry in "${BENCH_HOSTS[@]}"; do
      read -r name mac pings addrs <<<"$entry"
      ns_new "nvlab-$name"
      attach "nvlab-$name" eth0 "$mac"
      for a in $addrs; do echo "addr add $a dev eth0"; done | ip -n "nvlab-$name" -batch -
      ip -n "nvlab-$name" route add default dev eth0
      if [[ $pings == no ]]; then
        ip netns exec "nvlab-$name" sysctl -q -w net.ipv4.icmp_echo_ignore_all=1
      fi
    done
    ns_new nvlab-b5
    attach nvlab-b5 eth0 02:4e:56:00:02:05
    ip -n nvlab-b5 addr add 198.18.128.1/16 dev eth0
    ip -n nvlab-b5 route add local 198.18.128.0/17 dev eth0
    ip netns exec nvlab-b5 sysctl -q -w net.ipv4.icmp_ratelimit=0
    # The scanner reaches the /17 through b5 (one neighbour entry instead of thousands, which
    # the kernel's neighbour table, 1024 entries by a setting only the machine's own namespace
    # has, would not hold); b5 still answers ARP for each address.
    ip -n "$SCAN" route add 198.18.128.0/17 via 198.18.128.1 dev "$SCAN_IF"
  fi

  # The bridge forwards: every ping-answering host answers the scanner. Then the scanner's
  # neighbour table is emptied, so tests start without ARP entries.
  for entry in "${HOSTS[@]}"; do
    read -r name ip mac ports role <<<"$entry"
    [[ $role == ignores-ping ]] && continue
    wait_until 10 "$ip to answer ping from $SCAN" ip netns exec "$SCAN" ping -c 1 -W 1 "$ip"
  done
  wait_until 10 "$ROUTER_IP to answer ping" ip netns exec "$SCAN" ping -c 1 -W 1 "$ROUTER_IP"
  wait_until 10 "$SLOW_IP to answer ping" ip netns exec "$SCAN" ping -c 1 -W 2 "$SLOW_IP"
  local last
  for last in 10 11; do
    wait_until 10 "$LAB6::$last to answer ping from $SCAN" ip netns exec "$SCAN" ping -6 -c 1 -W 1 "$LAB6::$last"
  done
  if [[ $bench == yes ]]; then
    wait_until 10 "198.18.2.10 to answer ping" ip netns exec "$SCAN" ping -c 1 -W 1 198.18.2.10
    wait_until 10 "198.18.5.20 to answer ping" ip netns exec "$SCAN" ping -c 1 -W 1 198.18.5.20
    wait_until 10 "198.18.200.7 to answer ping" ip netns exec "$SCAN" ping -c 1 -W 1 198.18.200.7
  fi
  ip -n "$SCAN" neigh flush all
  log "lab is up"
}

down_impl() {
  local f pid ns pids round
  if [[ -d $STATE ]]; then
    for f in "$STATE"/*.pid; do
      [[ -e $f ]] || continue
      pid=$(<"$f")
      if in_lab "$pid"; then kill -TERM "$pid" 2>/dev/null || true; fi
    done
  fi
  # Then whatever still runs inside a lab namespace (a test a killed run left behind, ...).
  for round in TERM TERM TERM TERM TERM KILL; do
    pids=""
    for ns in $(lab_namespaces); do
      # A namespace removed meanwhile has no processes left to stop.
      pids+=" $({ ip netns pids "$ns" 2>/dev/null || true; } | tr '\n' ' ')"
    done
    [[ -z ${pids// /} ]] && break
    # shellcheck disable=SC2086
    kill -"$round" $pids 2>/dev/null || true
    sleep 0.5
  done
  for ns in $(lab_namespaces); do
    ip netns del "$ns" || log "could not remove namespace $ns"
  done
  rm -rf "${NETNS_ETC:?}/$SCAN"
  if [[ -d $NETNS_ETC ]]; then rmdir --ignore-fail-on-non-empty "$NETNS_ETC"; fi
  rm -rf "$STATE"
}

status_impl() {
  local namespaces
  namespaces=$(lab_namespaces)
  if [[ -z $namespaces ]]; then
    echo "nvlab: the lab is down (no nvlab- namespace)"
    return 0
  fi
  echo "nvlab: network lab (bridge br0 in $SW, no route out; addresses in 198.18.0.0/15)"
  local ns dev mac addrs count
  for ns in $namespaces; do
    [[ $ns == "$SW" ]] && continue
    dev=eth0
    [[ $ns == "$SCAN" ]] && dev=$SCAN_IF
    mac=$(ip -n "$ns" -br link show "$dev" 2>/dev/null | awk '{print $3}')
    addrs=$(ip -n "$ns" -o -4 addr show dev "$dev" 2>/dev/null | awk '{print $4}')
    count=$(wc -w <<<"$addrs")
    if ((count > 3)); then
      addrs="$(head -n 3 <<<"$addrs" | tr '\n' ' ')... ($count addresses)"
    else
      addrs=$(tr '\n' ' ' <<<"$addrs")
    fi
    printf '  %-11s %-5s %-18s %s%s\n' "$ns" "$dev" "$mac" "$addrs" "$(describe "$ns")"
  done
  echo "  scanner routes: $(ip -n "$SCAN" route show 2>/dev/null | tr '\n' ';')"
  if [[ -d $STATE ]]; then
    local f pid state
    for f in "$STATE"/*.pid; do
      [[ -e $f ]] || continue
      pid=$(<"$f")
      state=stopped
      in_lab "$pid" && state="running (pid $pid, netns $(ip netns identify "$pid"))"
      printf '  process %-14s %s\n' "$(basename "$f" .pid)" "$state"
    done
  fi
}

describe() {
  case $1 in
    nvlab-scan) echo " scanner, default route dev $SCAN_IF; resolver $DNS_IP" ;;
    nvlab-dns) echo " DNS resolver: $DNS_IP answers, $DNS_SILENT_IP drops; no ARP, no ping" ;;
    nvlab-h10) echo " tcp 22,80; snmpd $COMMUNITY sysName lab-h10; mDNS responder lab-h10.local" ;;
    nvlab-h11) echo " tcp 443; snmpd $COMMUNITY, sysName outside the view; NetBIOS replies cut short" ;;
    nvlab-h12) echo " tcp 80; ignores ping; mDNS lab-h12.local (addresses only)" ;;
    nvlab-h13) echo " tcp 3389; avahi-daemon lab-h13.local (default publishing); nmbd LAB-H13 in NVLAB" ;;
    nvlab-b3 | nvlab-b4) echo " ignores ping" ;;
    nvlab-r1) echo " router: host unreachable for $UNREACHABLE_NET" ;;
    nvlab-h20) echo " answers ping ${SLOW_DELAY}s late (slow_echo.py)" ;;
    *) echo "" ;;
  esac
}

usage() {
  echo "usage: $0 up [--bench] | down | status" >&2
  exit 2
}

main() {
  local cmd=${1:-}
  case $cmd in
    up)
      local bench=no
      [[ ${2:-} == --bench ]] && bench=yes
      [[ $# -le 2 && (${2:-} == "" || ${2:-} == --bench) ]] || usage
      with_lock up_guarded "$bench"
      ;;
    down)
      [[ $# -eq 1 ]] || usage
      [[ $(id -u) == 0 ]] || die "the lab needs root"
      with_lock down_impl
      log "lab is down"
      ;;
    status)
      [[ $# -eq 1 ]] || usage
      status_impl
      ;;
    *) usage ;;
  esac
}

main "$@"
