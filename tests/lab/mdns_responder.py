#!/usr/bin/python3
"""A plain multicast DNS responder for one lab host (RFC 6762), the counterpart of avahi-daemon.

It answers, for its own name and address only:
  A / ANY            NAME.local                          -> the address
  PTR / ANY          D.C.B.A.in-addr.arpa                -> NAME.local
  PTR / ANY          _services._dns-sd._udp.local        -> _workstation._tcp.local
  PTR / ANY          _workstation._tcp.local             -> NAME._workstation._tcp.local
  SRV, TXT / ANY     NAME._workstation._tcp.local        -> NAME.local:9, empty text
with the A record added as additional data. With --addresses-only it answers the A and the
reverse PTR questions only, like a small device that publishes no service. Queries from a port other than 5353 (one-shot
"legacy unicast" queries) get a unicast reply that echoes the ID and the question; queries
with the unicast-response bit get a unicast reply; all others a multicast reply. It announces
its A record twice at start.

Usage: mdns_responder.py --ready FILE --name lab-h10 --address 198.18.1.10 [--addresses-only]
"""
import argparse
import socket
import struct
import time

MDNS_GROUP = "224.0.0.251"
MDNS_PORT = 5353
TYPE_A, TYPE_PTR, TYPE_TXT, TYPE_SRV, TYPE_ANY = 1, 12, 16, 33, 255
CLASS_IN, CACHE_FLUSH, UNICAST_RESPONSE = 1, 0x8000, 0x8000
TTL = 120


def encode_name(name):
    out = b""
    for label in name.rstrip(".").split("."):
        raw = label.encode()
        out += bytes([len(raw)]) + raw
    return out + b"\0"


def read_name(msg, off):
    labels, end, hops = [], None, 0
    while True:
        if off >= len(msg):
            raise ValueError("name runs past the message")
        length = msg[off]
        if length == 0:
            off += 1
            break
        if length & 0xC0 == 0xC0:
            if off + 1 >= len(msg) or hops > 32:
                raise ValueError("bad pointer")
            if end is None:
                end = off + 2
            off = ((length & 0x3F) << 8) | msg[off + 1]
            hops += 1
            continue
        labels.append(msg[off + 1:off + 1 + length].decode("utf-8", "replace"))
        off += 1 + length
    return ".".join(labels), (end if end is not None else off)


def record(name, rtype, rclass, ttl, rdata):
    return encode_name(name) + struct.pack("!HHIH", rtype, rclass, ttl, len(rdata)) + rdata


class Responder:
    def __init__(self, name, address, addresses_only=False):
        self.addresses_only = addresses_only
        self.host = name + ".local"
        self.address = address
        self.reverse = ".".join(reversed(address.split("."))) + ".in-addr.arpa"
        self.service = "_workstation._tcp.local"
        self.instance = name + "._workstation._tcp.local"

    def a_record(self, flush):
        return record(self.host, TYPE_A, CLASS_IN | (CACHE_FLUSH if flush else 0), TTL,
                      socket.inet_aton(self.address))

    def answers(self, qname, qtype, flush):
        """The records answering one question: list of (key, bytes)."""
        q = qname.lower().rstrip(".")
        shared = CLASS_IN
        unique = CLASS_IN | (CACHE_FLUSH if flush else 0)
        out = []
        if q == self.host.lower() and qtype in (TYPE_A, TYPE_ANY):
            out.append(("a", self.a_record(flush)))
        if q == self.reverse and qtype in (TYPE_PTR, TYPE_ANY):
            out.append(("rev", record(self.reverse, TYPE_PTR, unique, TTL, encode_name(self.host))))
        if self.addresses_only:
            return out
        if q == "_services._dns-sd._udp.local" and qtype in (TYPE_PTR, TYPE_ANY):
            out.append(("svc", record(q, TYPE_PTR, shared, TTL, encode_name(self.service))))
        if q == self.service and qtype in (TYPE_PTR, TYPE_ANY):
            out.append(("ptr", record(self.service, TYPE_PTR, shared, TTL, encode_name(self.instance))))
        if q == self.instance.lower() and qtype in (TYPE_SRV, TYPE_ANY):
            out.append(("srv", self.srv(unique)))
        if q == self.instance.lower() and qtype in (TYPE_TXT, TYPE_ANY):
            out.append(("txt", record(self.instance, TYPE_TXT, unique, TTL, b"\0")))
        return out

    def srv(self, rclass):
        return record(self.instance, TYPE_SRV, rclass, TTL,
                      struct.pack("!HHH", 0, 0, 9) + encode_name(self.host))

    def reply(self, msg, legacy):
        """The response message to a query, or None when nothing of ours was asked."""
        if len(msg) < 12:
            return None, False
        qid, flags, qdcount = struct.unpack("!HHH", msg[:6])
        if flags & 0x8000:  # a response, not a query
            return None, False
        off, questions, answers, keys, unicast = 12, b"", [], set(), False
        for _ in range(qdcount):
            qname, off = read_name(msg, off)
            if off + 4 > len(msg):
                return None, False
            qtype, qclass = struct.unpack("!HH", msg[off:off + 4])
            questions += encode_name(qname) + struct.pack("!HH", qtype, qclass & 0x7FFF)
            off += 4
            unicast |= bool(qclass & UNICAST_RESPONSE)
            for key, rr in self.answers(qname, qtype, flush=not legacy):
                if key not in keys:
                    keys.add(key)
                    answers.append(rr)
        if not answers:
            return None, False
        additional = []
        if "a" not in keys:
            additional.append(self.a_record(flush=not legacy))
        if "ptr" in keys and "srv" not in keys:
            additional.append(self.srv(CLASS_IN | (0 if legacy else CACHE_FLUSH)))
        if legacy:
            header = struct.pack("!HHHHHH", qid, 0x8400, qdcount, len(answers), 0, len(additional))
            return header + questions + b"".join(answers) + b"".join(additional), unicast
        header = struct.pack("!HHHHHH", 0, 0x8400, 0, len(answers), 0, len(additional))
        return header + b"".join(answers) + b"".join(additional), unicast


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--ready", required=True)
    parser.add_argument("--name", required=True)
    parser.add_argument("--address", required=True)
    parser.add_argument("--addresses-only", action="store_true")
    args = parser.parse_args()
    responder = Responder(args.name, args.address, args.addresses_only)

    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM, socket.IPPROTO_UDP)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind(("", MDNS_PORT))
    local = socket.inet_aton(args.address)
    sock.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, socket.inet_aton(MDNS_GROUP) + local)
    sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, local)
    sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 255)
    sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_LOOP, 0)
    with open(args.ready, "w") as ready:
        ready.write(responder.host + "\n")

    announcement = struct.pack("!HHHHHH", 0, 0x8400, 0, 1, 0, 0) + responder.a_record(flush=True)
    for i in range(2):
        sock.sendto(announcement, (MDNS_GROUP, MDNS_PORT))
        if i == 0:
            time.sleep(1.0)

    while True:
        msg, (src, port) = sock.recvfrom(9000)
        if src == args.address:
            continue
        legacy = port != MDNS_PORT
        try:
            response, unicast = responder.reply(msg, legacy)
        except (ValueError, struct.error):
            continue
        if response is None:
            continue
        print(f"query from {src}:{port} answered ({'unicast' if legacy or unicast else 'multicast'})",
              flush=True)
        if legacy or unicast:
            sock.sendto(response, (src, port))
        else:
            sock.sendto(response, (MDNS_GROUP, MDNS_PORT))


if __name__ == "__main__":
    main()
