#!/usr/bin/env bash
# The real peers of the Windows tests, started on loopback inside the test namespace that
# scripts/test-windows.sh makes (sourced there, with the source folder as $1): snmpd on the
# SNMP port (community "wincomm"), and three SMTP servers (aiosmtpd): one with STARTTLS on 587
# whose certificate a test CA signed, one with TLS from the start on 465 whose certificate is
# self-signed, and a plain one on 25 that drops the connection once it has read the message.
# The tests find them through NORVANE_TEST_* variables; peers_stop ends them.
peers_source=$1
peers=$(mktemp -d)
peers_pids=()
peers_stop() {
  [ ${#peers_pids[@]} -eq 0 ] || kill "${peers_pids[@]}" 2>/dev/null || true
  rm -rf "$peers"
}
# Waits up to 10 s for FILE to hold TEXT; fails naming WHAT otherwise.
peers_wait() {
  local file=$1 text=$2 what=$3
  for _ in $(seq 100); do
    grep -q "$text" "$file" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "test-windows: $what did not start: $(cat "$file" 2>/dev/null)" >&2
  return 1
}

printf "%s\n" "agentAddress udp:127.0.0.1:161" "rocommunity wincomm 127.0.0.1" \
  "sysName wine-agent" "sysDescr Agent for the Windows tests" >"$peers/snmpd.conf"
snmpd -f -C -c "$peers/snmpd.conf" -Lf "$peers/snmpd.log" -p "$peers/snmpd.pid" -I -smux &
peers_pids+=($!)
peers_wait "$peers/snmpd.log" "NET-SNMP version" snmpd  # said once it listens
export NORVANE_TEST_SNMPD_PORT=161

# A test CA and the mail server's certificate for localhost and 127.0.0.1; another one signed by
# nobody the tests trust.
(
  cd "$peers"
  openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 \
    -subj "/CN=Norvane Wine Test CA" -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign"
  openssl req -newkey rsa:2048 -nodes -keyout mail.key -out mail.csr -subj "/CN=localhost"
  printf "%s\n" "subjectAltName=DNS:localhost,IP:127.0.0.1" "extendedKeyUsage=serverAuth" \
    "basicConstraints=CA:FALSE" >mail.ext
  openssl x509 -req -in mail.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out mail.pem \
    -days 2 -extfile mail.ext
  openssl req -x509 -newkey rsa:2048 -nodes -keyout self.key -out self.pem -days 2 \
    -subj "/CN=localhost" -addext "subjectAltName=DNS:localhost,IP:127.0.0.1"
) >"$peers/certificates.log" 2>&1 ||
  { echo "test-windows: test certificates: $(cat "$peers/certificates.log")" >&2; return 1; }

# An SMTP server of the tests (tests/support/smtp_server.py) recording into $peers/mail-NAME.
smtp_server() {
  local name=$1
  shift
  mkdir -p "$peers/mail-$name"
  /usr/bin/python3 "$peers_source/tests/support/smtp_server.py" --out "$peers/mail-$name" \
    --lifetime 1200 "$@" >"$peers/$name.out" 2>&1 &
  peers_pids+=($!)
}
smtp_server trusted --port 587 --mode starttls --cert "$peers/mail.pem" --key "$peers/mail.key"
smtp_server untrusted --port 465 --mode implicit --cert "$peers/self.pem" --key "$peers/self.key"
smtp_server dropping --port 25 --mode plain --drop-at-data-end
for name in trusted untrusted dropping; do
  peers_wait "$peers/$name.out" READY "the SMTP server ($name)"
done
export NORVANE_TEST_MAIL_CA=$peers/ca.pem NORVANE_TEST_MAIL_TRUSTED=$peers/mail-trusted \
  NORVANE_TEST_MAIL_UNTRUSTED=$peers/mail-untrusted
