#!/usr/bin/python3
"""A lab host's open TCP ports: accepts every connection on the given ports and closes it.

Usage: tcp_listener.py --ready FILE ADDRESS PORT [PORT...]
The ready file is written once every port listens.
"""
import argparse
import selectors
import socket


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--ready", required=True)
    parser.add_argument("address")
    parser.add_argument("ports", nargs="+", type=int)
    args = parser.parse_args()

    selector = selectors.DefaultSelector()
    for port in args.ports:
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        sock.bind((args.address, port))
        sock.listen(128)
        sock.setblocking(False)
        selector.register(sock, selectors.EVENT_READ)
    with open(args.ready, "w") as ready:
        ready.write(" ".join(str(p) for p in args.ports) + "\n")

    while True:
        for key, _ in selector.select():
            try:
                conn, _ = key.fileobj.accept()
                conn.close()
            except OSError:
                pass


if __name__ == "__main__":
    main()
