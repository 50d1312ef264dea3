#!/usr/bin/python3
"""A hostile host on the lab's link: it answers every multicast DNS query with a stream of large
replies, for a bounded time, to the querier only.

Each reply is a response with ID 0 carrying --records A records whose names are compressed
pointers to one owner name, for addresses in 10.0.0.0/8 (outside the lab), and one A record
naming this host's own address "flood.local". It sends them back to back to the address and port
the query came from, until --seconds have passed since that query; then it waits for the next
query. It stops by itself after --lifetime seconds.

Usage: mdns_flood.py --ready FILE --address 198.18.1.11 [--records 1000] [--seconds 6]
       [--lifetime 30]
"""
import argparse
import select
import socket
import struct
import time

MDNS_GROUP = "224.0.0.251"
MDNS_PORT = 5353


def reply(address, records):
    owner = b"\x05flood\x05local\x00"
    header = struct.pack("!HHHHHH", 0, 0x8400, 0, records + 1, 0, 0)
    first = owner + struct.pack("!HHIH", 1, 1, 120, 4) + socket.inet_aton(address)
    rest = b"".join(
        b"\xc0\x0c" + struct.pack("!HHIH", 1, 1, 120, 4) + struct.pack("!I", 0x0A000000 + i)
        for i in range(records))
    return header + first + rest


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--ready", required=True)
    parser.add_argument("--address", required=True)
    parser.add_argument("--records", type=int, default=1000)
    parser.add_argument("--seconds", type=float, default=6.0)
    parser.add_argument("--lifetime", type=float, default=30.0)
    args = parser.parse_args()
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM, socket.IPPROTO_UDP)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind(("", MDNS_PORT))
    local = socket.inet_aton(args.address)
    sock.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                    socket.inet_aton(MDNS_GROUP) + local)
    packet = reply(args.address, args.records)
    with open(args.ready, "w") as ready:
        ready.write("ready\n")
    end_of_life = time.monotonic() + args.lifetime
    while time.monotonic() < end_of_life:
        readable, _, _ = select.select([sock], [], [], 0.2)
        if not readable:
            continue
        _, querier = sock.recvfrom(65536)
        if querier[1] == MDNS_PORT:
            continue  # another responder's multicast answer
        until = min(time.monotonic() + args.seconds, end_of_life)
        while time.monotonic() < until:
            try:
                sock.sendto(packet, querier)
            except OSError:
                time.sleep(0.001)  # the send queue is full: let it drain


if __name__ == "__main__":
    main()
