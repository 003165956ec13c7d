"""Stands in for the computer to wake, inside its network namespace: prints "ready", then one
line per magic-packet datagram ("udp PORT HEX") and per knock ("tcp PORT"), until stdin
closes or the time is up."""
import select
import socket
import sys
import time

udp = []
for port in (9, 7):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("0.0.0.0", port))
    udp.append((port, s))
knock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
knock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
knock.bind(("0.0.0.0", 47475))
knock.listen(8)
print("ready", flush=True)

deadline = time.monotonic() + float(sys.argv[1] if len(sys.argv) > 1 else 20)
sockets = [s for _, s in udp] + [knock]
while time.monotonic() < deadline:
    readable, _, _ = select.select(sockets, [], [], 0.1)
    for s in readable:
        if s is knock:
            connection, _ = knock.accept()
            connection.close()
            print("tcp 47475", flush=True)
            continue
        port = next(p for p, u in udp if u is s)
        data, _ = s.recvfrom(2048)
        print("udp %d %s" % (port, data.hex()), flush=True)
