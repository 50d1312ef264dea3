#!/usr/bin/python3
"""A lab host that answers ping late: its kernel's own echo replies are off
(net.ipv4.icmp_echo_ignore_all=1), and this answers each echo request to ADDRESS from a raw
socket after DELAY seconds (the kernel here has no netem to delay them).

Usage: slow_echo.py --ready FILE --delay SECONDS ADDRESS
The ready file is written once the socket listens.
"""
import argparse
import heapq
import select
import socket
import struct
import time


def checksum(data):
    if len(data) % 2:
        data += b"\0"
    total = sum(struct.unpack(f"!{len(data) // 2}H", data))
    total = (total >> 16) + (total & 0xFFFF)
    total += total >> 16
    return ~total & 0xFFFF


def reply_to(packet, address):
    """The echo reply for one received IPv4 packet, or None when it is no echo request to us."""
    if len(packet) < 20:
        return None
    header_length = (packet[0] & 0x0F) * 4
    destination = socket.inet_ntoa(packet[16:20])
    icmp = packet[header_length:]
    if destination != address or len(icmp) < 8 or icmp[0] != 8 or icmp[1] != 0:
        return None
    body = b"\0\0\0\0" + icmp[4:]  # type 0 (reply), code 0, checksum to come; id, seq, data
    return struct.pack("!BBH", 0, 0, checksum(body)) + body[4:], socket.inet_ntoa(packet[12:16])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--ready", required=True)
    parser.add_argument("--delay", type=float, required=True)
    parser.add_argument("address")
    args = parser.parse_args()

    sock = socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_ICMP)
    with open(args.ready, "w") as ready:
        ready.write(f"{args.address} {args.delay}\n")
    due = []  # (when, sequence, reply, to)
    sequence = 0
    while True:
        wait = max(0.0, due[0][0] - time.monotonic()) if due else None
        readable, _, _ = select.select([sock], [], [], wait)
        if readable:
            packet = sock.recv(65535)
            answer = reply_to(packet, args.address)
            if answer:
                sequence += 1
                heapq.heappush(due, (time.monotonic() + args.delay, sequence, *answer))
        now = time.monotonic()
        while due and due[0][0] <= now:
            _, _, reply, to = heapq.heappop(due)
            try:
                sock.sendto(reply, (to, 0))
            except OSError:
                pass  # a scanner gone meanwhile


if __name__ == "__main__":
    main()
