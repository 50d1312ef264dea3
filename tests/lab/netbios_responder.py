#!/usr/bin/python3
"""A hostile NetBIOS name service for one lab host (UDP 137, RFC 1002): it answers every node
status request with a reply cut short inside its name table. The header, the owner name and
the record's lengths are those of a well-formed reply naming six names, with the right
transaction id, but the datagram ends after the second name, so a reader that trusts the
lengths reads past the end.

Usage: netbios_responder.py --ready FILE --address 198.18.1.11
The ready file is written once the socket listens.
"""
import argparse
import socket
import struct

TYPE_NBSTAT, CLASS_IN = 0x21, 1
NAMES = [(b"LAB-H11", 0x00, False), (b"NVLAB", 0x00, True), (b"LAB-H11", 0x20, False),
         (b"NVLAB", 0x1E, True), (b"LAB-H11", 0x03, False), (b"NVLAB", 0x1D, False)]


def truncated_reply(request):
    """The cut reply to a node status request, or None for anything else."""
    if len(request) < 50:
        return None
    tid, flags, qdcount = struct.unpack("!HHH", request[:6])
    qtype, = struct.unpack("!H", request[46:48])
    if flags & 0x8000 or qdcount != 1 or request[12] != 0x20 or qtype != TYPE_NBSTAT:
        return None
    table = b"".join(name.ljust(15, b" ") + bytes([suffix]) + (b"\x84\x00" if group else b"\x04\x00")
                     for name, suffix, group in NAMES)
    rdata = bytes([len(NAMES)]) + table + bytes.fromhex("024e5600010b") + bytes(40)
    header = struct.pack("!HHHHHH", tid, 0x8400, 0, 1, 0, 0)
    record = request[12:46] + struct.pack("!HHIH", TYPE_NBSTAT, CLASS_IN, 0, len(rdata))
    return (header + record + rdata)[:12 + len(record) + 1 + 2 * 18]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--ready", required=True)
    parser.add_argument("--address", required=True)
    args = parser.parse_args()
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind((args.address, 137))
    with open(args.ready, "w") as ready:
        ready.write(args.address + "\n")
    while True:
        request, peer = sock.recvfrom(2048)
        reply = truncated_reply(request)
        if reply is not None:
            sock.sendto(reply, peer)
            print(f"node status request from {peer[0]}:{peer[1]}: {len(reply)} bytes sent", flush=True)


if __name__ == "__main__":
    main()
