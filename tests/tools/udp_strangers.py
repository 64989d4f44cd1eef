#!/usr/bin/env python3
"""Datagrams no game client sends, straight at loopback ports, round after round until killed.

  udp_strangers.py forge PORT
      ENet connect requests (with the protocol's connect data) that nobody completes, each with an
      id of its own, one a round from every address 127.0.0.1 .. 127.0.0.<ADDRESSES>; the first
      OPENING_ROUNDS rounds go at once.
  udp_strangers.py oversized PORT [PID...]
      a datagram of OVERSIZED zero bytes (more than ENet's 4,096-byte receive buffer) a round at
      PORT and at every UDP port the processes PID hold.

Prints "sending to PORT PORT ..." once it knows its targets, then sends a round every ROUND_S."""
import itertools
import os
import socket
import struct
import sys
import time

ADDRESSES = 24
OPENING_ROUNDS = 40
ROUND_S = 0.02
OVERSIZED = 5000

# An ENet connect request: the header (no peer yet, with a sent time), the command (connect, to be
# acknowledged, no channel, sequence 1) and its fields, in network order.
NO_PEER_WITH_SENT_TIME = 0x0FFF | 0x8000
CONNECT_ACKNOWLEDGED = 2 | 0x80
NO_CHANNEL = 0xFF
NO_SESSION = 0xFF
MTU = 1400
WINDOW = 65536
CHANNELS = 4
THROTTLE_INTERVAL_MS, THROTTLE_ACCELERATION, THROTTLE_DECELERATION = 5000, 2, 2
PROTOCOL_CONNECT_DATA = 0x47520001


def connect_request(connect_id: int) -> bytes:
    return struct.pack(">HHBBHHBBIIIIIIIIII", NO_PEER_WITH_SENT_TIME, 0, CONNECT_ACKNOWLEDGED, NO_CHANNEL, 1, 0,
                       NO_SESSION, NO_SESSION, MTU, WINDOW, CHANNELS, 0, 0, THROTTLE_INTERVAL_MS,
                       THROTTLE_ACCELERATION, THROTTLE_DECELERATION, connect_id, PROTOCOL_CONNECT_DATA)


def udp_ports(pid: int) -> list[int]:
    """The local ports of the UDP sockets a process holds (its fds matched to /proc/net/udp)."""
    inodes = set()
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            target = os.readlink(f"/proc/{pid}/fd/{fd}")
        except OSError:
            continue
        if target.startswith("socket:["):
            inodes.add(target[len("socket:["):-1])
    ports = []
    with open("/proc/net/udp", encoding="ascii") as table:
        next(table)
        for line in table:
            fields = line.split()
            if fields[9] in inodes:
                ports.append(int(fields[1].split(":")[1], 16))
    return ports


def sender(address: str) -> socket.socket:
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind((address, 0))
    sock.setblocking(False)
    return sock


def send(sock: socket.socket, data: bytes, port: int) -> None:
    try:
        sock.sendto(data, ("127.0.0.1", port))
    except BlockingIOError:
        pass


def forge(port: int) -> None:
    socks = [sender(f"127.0.0.{i}") for i in range(1, ADDRESSES + 1)]
    print(f"sending to {port}", flush=True)
    connect_id = 0
    for round_number in itertools.count():
        for sock in socks:
            connect_id += 1
            send(sock, connect_request(connect_id), port)
        if round_number >= OPENING_ROUNDS:
            time.sleep(ROUND_S)


def oversized(port: int, pids: list[int]) -> None:
    ports = [port] + [found for pid in pids for found in udp_ports(pid)]
    sock = sender("127.0.0.1")
    print("sending to " + " ".join(map(str, ports)), flush=True)
    datagram = bytes(OVERSIZED)
    while True:
        for target in ports:
            send(sock, datagram, target)
        time.sleep(ROUND_S)


def main() -> int:
    if len(sys.argv) >= 3 and sys.argv[1] == "forge":
        forge(int(sys.argv[2]))
    elif len(sys.argv) >= 3 and sys.argv[1] == "oversized":
        oversized(int(sys.argv[2]), [int(pid) for pid in sys.argv[3:]])
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
