#!/usr/bin/python3
"""A STUN server of the classic kind (RFC 3489) for tests: it answers every Binding Request with
a MAPPED-ADDRESS holding the address the request came from, and echoes the whole 16-byte
transaction id, magic cookie or not. libnice asks its server-reflexive address this way; coturn
ignores such requests.

  classic_stun_responder.py ADDRESS PORT

Prints "ready" once it listens."""

import socket
import struct
import sys

BINDING_REQUEST = 0x0001
BINDING_RESPONSE = 0x0101
MAPPED_ADDRESS = 0x0001


def answer(request, source):
    if len(request) < 20:
        return None
    kind, _length = struct.unpack("!HH", request[:4])
    if kind != BINDING_REQUEST:
        return None
    address, port = source
    mapped = struct.pack("!BBH", 0, 1, port) + socket.inet_aton(address)
    attribute = struct.pack("!HH", MAPPED_ADDRESS, len(mapped)) + mapped
    return struct.pack("!HH", BINDING_RESPONSE, len(attribute)) + request[4:20] + attribute


def main(argv):
    server = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    server.bind((argv[1], int(argv[2])))
    print("ready", flush=True)
    while True:
        request, source = server.recvfrom(2048)
        response = answer(request, source)
        if response:
            server.sendto(response, source)


if __name__ == "__main__":
    main(sys.argv)
