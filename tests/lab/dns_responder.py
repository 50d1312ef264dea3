#!/usr/bin/python3
"""The lab's DNS resolver (RFC 1035 over UDP), the nameserver of the scanner namespace.

On the answering address it knows these names, both ways (PTR for D.C.B.A.in-addr.arpa, A for
the name):
  198.18.1.2                                   scanner.nvlab.test
  198.18.1.10 .. 198.18.1.13                   h10.nvlab.test .. h13.nvlab.test
  198.18.2.0/24, 198.18.4.0/22, 198.18.128.0/17  labhost-C-D.nvlab.test (third, fourth number)
Any other name gets NXDOMAIN, a known name asked for another type an empty answer, except the
reverse names of 198.18.3.0/24 (the answer-timing network): those questions are never
answered, as by a resolver that cannot reach the zone's servers.
Every question to a --silent address is dropped, as by a dead resolver (no reply, and no
"port unreachable" either, since a socket listens there).

Usage: dns_responder.py --ready FILE --address 198.18.1.53 [--silent 198.18.1.54]
The ready file is written once every address listens.
"""
import argparse
import ipaddress
import re
import selectors
import socket
import struct

TYPE_A, TYPE_PTR, TYPE_ANY = 1, 12, 255
CLASS_IN = 1
OPCODE_QUERY = 0
NOERROR, FORMERR, NXDOMAIN, NOTIMP = 0, 1, 3, 4
TTL = 60
DOMAIN = "nvlab.test"

FIXED = {
    "198.18.1.2": "scanner",
    "198.18.1.10": "h10",
    "198.18.1.11": "h11",
    "198.18.1.12": "h12",
    "198.18.1.13": "h13",
}
NUMBERED = [ipaddress.ip_network(n) for n in ("198.18.2.0/24", "198.18.4.0/22", "198.18.128.0/17")]
NEVER_ANSWERED = ipaddress.ip_network("198.18.3.0/24")


def name_of(address):
    """The lab's name of an IPv4 address, or None."""
    if str(address) in FIXED:
        return f"{FIXED[str(address)]}.{DOMAIN}"
    if any(address in net for net in NUMBERED):
        c, d = str(address).split(".")[2:]
        return f"labhost-{c}-{d}.{DOMAIN}"
    return None


def address_of(name):
    """The address a lab name stands for, or None."""
    for ip, short in FIXED.items():
        if name == f"{short}.{DOMAIN}":
            return ipaddress.ip_address(ip)
    numbered = re.fullmatch(r"labhost-(\d{1,3})-(\d{1,3})\." + re.escape(DOMAIN), name)
    if numbered and all(int(n) <= 255 for n in numbered.groups()):
        candidate = ipaddress.ip_address("198.18.%d.%d" % tuple(int(n) for n in numbered.groups()))
        if name_of(candidate) == name:  # inside the numbered networks, written without zeros
            return candidate
    return None


def reverse_address(name):
    """The address of a complete D.C.B.A.in-addr.arpa name, or None."""
    labels = name.split(".")
    if len(labels) != 6 or labels[4:] != ["in-addr", "arpa"]:
        return None
    if not all(l.isdigit() and len(l) <= 3 and int(l) <= 255 for l in labels[:4]):
        return None
    return ipaddress.ip_address(".".join(reversed(labels[:4])))


def encode_name(name):
    out = b""
    for label in name.split("."):
        raw = label.encode()
        out += bytes([len(raw)]) + raw
    return out + b"\0"


def read_question(msg):
    """(name in lower case, type, class, offset after the question); no compression in questions."""
    labels, off = [], 12
    while True:
        if off >= len(msg):
            raise ValueError("name runs past the message")
        length = msg[off]
        off += 1
        if length == 0:
            break
        if length > 63 or off + length > len(msg):
            raise ValueError("bad label")
        labels.append(msg[off:off + length].decode("ascii", "replace").lower())
        off += length
    if off + 4 > len(msg):
        raise ValueError("question runs past the message")
    qtype, qclass = struct.unpack("!HH", msg[off:off + 4])
    return ".".join(labels), qtype, qclass, off + 4


def answer(msg):
    """The reply to one query, or None to drop it."""
    if len(msg) < 12:
        return None
    qid, flags, qdcount = struct.unpack("!HHH", msg[:6])
    if flags & 0x8000:
        return None  # a response, not a question
    opcode = (flags >> 11) & 0xF
    reply_flags = 0x8000 | (opcode << 11) | 0x0400 | (flags & 0x0100) | 0x0080  # QR AA RD RA
    if opcode != OPCODE_QUERY:
        return struct.pack("!HHHHHH", qid, reply_flags | NOTIMP, 0, 0, 0, 0)
    try:
        if qdcount != 1:
            raise ValueError("one question expected")
        qname, qtype, qclass, end = read_question(msg)
    except (ValueError, struct.error):
        return struct.pack("!HHHHHH", qid, reply_flags | FORMERR, 0, 0, 0, 0)
    question = msg[12:end]

    rcode, records = NXDOMAIN, []
    reverse = reverse_address(qname)
    if reverse is not None:
        if reverse in NEVER_ANSWERED:
            return None
        target = name_of(reverse)
        if target is not None:
            rcode = NOERROR
            if qtype in (TYPE_PTR, TYPE_ANY) and qclass == CLASS_IN:
                records.append((TYPE_PTR, encode_name(target)))
    else:
        address = address_of(qname)
        if address is not None:
            rcode = NOERROR
            if qtype in (TYPE_A, TYPE_ANY) and qclass == CLASS_IN:
                records.append((TYPE_A, address.packed))
    header = struct.pack("!HHHHHH", qid, reply_flags | rcode, 1, len(records), 0, 0)
    body = b"".join(b"\xc0\x0c" + struct.pack("!HHIH", rtype, CLASS_IN, TTL, len(rdata)) + rdata
                    for rtype, rdata in records)
    return header + question + body


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--ready", required=True)
    parser.add_argument("--address", required=True)
    parser.add_argument("--silent", action="append", default=[])
    args = parser.parse_args()

    selector = selectors.DefaultSelector()
    for address, answers in [(args.address, True)] + [(a, False) for a in args.silent]:
        sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        sock.bind((address, 53))
        selector.register(sock, selectors.EVENT_READ, answers)
    with open(args.ready, "w") as ready:
        ready.write(" ".join([args.address] + args.silent) + "\n")

    while True:
        for key, _ in selector.select():
            try:
                msg, peer = key.fileobj.recvfrom(4096)
            except OSError:
                continue
            reply = answer(msg) if key.data else None
            if reply is not None:
                try:
                    key.fileobj.sendto(reply, peer)
                except OSError as e:
                    print(f"reply to {peer} not sent: {e}", flush=True)


if __name__ == "__main__":
    main()
