#!/usr/bin/env python3
"""Datagrams no game client sends, straight at loopback ports, round after round until killed.

  udp_strangers.py forge PORT
      ENet connect requests (with the protocol's connect data) that nobody completes, each with an
      id of its own, one a round from every address 127.0.0.1 .. 127.0.0.<ADDRESSES>; the first
      OPENING_ROUNDS rounds go at once.
  udp_strangers.py flood PORT RATE
      ENet connect requests that nobody completes, each with an id of its own, from the addresses
      127.0.0.1 .. 127.0.0.<ADDRESSES> in turn, RATE a second (0: as fast as it goes), in bursts of
      BURST; on SIGTERM prints "sent N in S s" and ends. Several may send at once, each with ids of
      its own.
  udp_strangers.py oversized PORT [PID...]
      a datagram of OVERSIZED zero bytes (more than ENet's 4,096-byte receive buffer) a round at
      PORT and at every UDP port the processes PID hold.

Each prints "sending to PORT PORT ..." once it knows its targets; forge and oversized then send a
round every ROUND_S."""
import itertools
import os
import signal
import socket
import struct
import sys
import time

ADDRESSES = 24
OPENING_ROUNDS = 40
ROUND_S = 0.02
OVERSIZED = 5000
BURST = 1000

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


def flood(port: int, rate: int) -> None:
    socks = [sender(f"127.0.0.{i}") for i in range(1, ADDRESSES + 1)]
    started = time.monotonic()
    sent = 0

    def tell(*_) -> None:
        print(f"sent {sent} in {time.monotonic() - started:.3f} s", flush=True)
        sys.exit(0)

    signal.signal(signal.SIGTERM, tell)
    print(f"sending to {port}", flush=True)
    # Ids of this sender's own: its process id in the high bits.
    connect_id = (os.getpid() & 0xFFFF) << 16
    target = ("127.0.0.1", port)
    while True:
        for _ in range(BURST // ADDRESSES):
            for sock in socks:
                connect_id = (connect_id + 1) & 0xFFFFFFFF
                try:
                    sock.sendto(connect_request(connect_id), target)
                    sent += 1
                except BlockingIOError:
                    pass
        if rate > 0:
            time.sleep(max(0.0, started + sent / rate - time.monotonic()))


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
    elif len(sys.argv) >= 4 and sys.argv[1] == "flood":
        flood(int(sys.argv[2]), int(sys.argv[3]))
    elif len(sys.argv) >= 3 and sys.argv[1] == "oversized":
        oversized(int(sys.argv[2]), [int(pid) for pid in sys.argv[3:]])
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
