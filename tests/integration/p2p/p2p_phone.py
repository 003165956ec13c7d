#!/usr/bin/python3
"""A phone on the P2P route, for tests: aiortc for WebRTC, with no ICE server at all (aiortc's
default would add a public STUN server).

Signalling either through an ntfy relay with sealed envelopes (--relay, --secret), or, to test
the answerer alone, as plain SDP texts on stdin and stdout (--stdio).

Actions after the channel is open:
  echo   send each line of --messages, print what comes back
  tls    run TLS 1.3 over the channel (memory BIOs), sign in with --token as the paired device
         --device, print "ready", then
         a ping and its pong, one JSON line each; with --pings N, then N more pings, one at a
         time, and their round trips in one line
  offer  (relay only) publish one offer and print the answer's arrival, without connecting
  sink   receive --bytes bytes and print how fast they came
With --direct HOST:PORT the tls action runs over a plain TCP connection instead, no WebRTC.
How the phone leaves afterwards (--then):
  leave             close the channel, then the connection (a phone app that quits)
  close-connection  close the connection with the channel still open (SCTP abort, DTLS close)
  stay              keep the link, sending nothing, until killed; with the tls action, each
                    SIGUSR1 asks for one more ping and its pong
Every result is one JSON line on stdout."""

import argparse
import asyncio
import base64
import json
import os
import signal
import ssl
import sys
import threading
import time
import urllib.request
import uuid
import zlib

from aiortc import RTCConfiguration, RTCPeerConnection, RTCSessionDescription
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.hkdf import HKDF

SALT = b"tovrane-p2p-v1"
# When this phone published its offer (monotonic seconds), for the figures it prints.
OFFER_SENT_AT = None


def derive(secret, info, length):
    return HKDF(hashes.SHA256(), length, SALT, info.encode()).derive(secret.encode())


def keys(secret):
    return "tq-" + derive(secret, "topic", 16).hex(), derive(secret, "message", 32)


def seal(kind, session, sdp, topic, key, now=None):
    deflate = zlib.compressobj(wbits=-15)
    data = deflate.compress(sdp.encode()) + deflate.flush()
    plain = json.dumps({"k": kind, "s": session, "t": int(now or time.time()),
                        "d": base64.b64encode(data).decode()}, separators=(",", ":")).encode()
    nonce = os.urandom(12)
    box = nonce + AESGCM(key).encrypt(nonce, plain, (topic + kind).encode())
    return base64.urlsafe_b64encode(box).decode().rstrip("=")


def open_envelope(text, kind, topic, key):
    try:
        box = base64.urlsafe_b64decode(text + "=" * (-len(text) % 4))
        plain = AESGCM(key).decrypt(box[:12], box[12:], (topic + kind).encode())
        value = json.loads(plain)
        inflate = zlib.decompressobj(wbits=-15)
        sdp = inflate.decompress(base64.b64decode(value["d"])).decode()
        return value["s"], sdp
    except Exception:
        return None


def out(**fields):
    print(json.dumps(fields), flush=True)


class Relay:
    def __init__(self, base):
        self.base = base.rstrip("/")

    def publish(self, topic, text):
        request = urllib.request.Request(self.base + "/" + topic, data=text.encode(),
                                         headers={"Content-Type": "text/plain"}, method="POST")
        urllib.request.urlopen(request, timeout=10).read()

    def listen(self, topic, since, on_message):
        """Streams the topic's messages to on_message on a thread of its own."""
        def run():
            url = "%s/%s/json?since=%d" % (self.base, topic, int(since))
            with urllib.request.urlopen(url, timeout=60) as stream:
                for line in stream:
                    try:
                        value = json.loads(line)
                    except ValueError:
                        continue
                    if value.get("event") == "message":
                        on_message(value.get("message", ""))
        threading.Thread(target=run, daemon=True).start()


async def answer_through_relay(pc, args, offer_sdp):
    topic, key = keys(args.secret)
    session = args.session or str(uuid.uuid4()).upper()
    loop = asyncio.get_running_loop()
    answers = asyncio.Queue()
    relay = Relay(args.relay)

    def on_message(text):
        opened = open_envelope(text, "answer", topic, key)
        if opened and opened[0] == session:
            loop.call_soon_threadsafe(answers.put_nowait, opened[1])

    relay.listen(topic, time.time() - 5, on_message)
    await asyncio.sleep(0.2)
    global OFFER_SENT_AT
    sent_at = OFFER_SENT_AT = time.monotonic()
    seal_key = keys(args.seal_secret)[1] if args.seal_secret else key
    envelope = args.envelope or seal("offer", session, offer_sdp, topic, seal_key)
    await loop.run_in_executor(None, relay.publish, topic, envelope)
    if args.also_publish:
        for extra in args.also_publish:
            await loop.run_in_executor(None, relay.publish, topic, extra)
    try:
        sdp = await asyncio.wait_for(answers.get(), args.timeout)
    except asyncio.TimeoutError:
        out(event="no answer")
        return None
    out(event="answer", seconds=time.monotonic() - sent_at, envelope=envelope, sdp=sdp)
    return sdp


async def answer_through_stdio(offer_sdp):
    out(event="offer", sdp=offer_sdp)
    line = await asyncio.get_running_loop().run_in_executor(None, sys.stdin.readline)
    return json.loads(line)["sdp"]


def channel_link(channel):
    """The data channel as the TLS client's transport: a send function and a queue of what came."""
    received = asyncio.Queue()
    channel.on("message", lambda m: received.put_nowait(m.encode() if isinstance(m, str) else m))
    return channel.send, received


async def tcp_link(address):
    host, port = address.rsplit(":", 1)
    reader, writer = await asyncio.open_connection(host, int(port))
    received = asyncio.Queue()

    async def pump():
        while data := await reader.read(65536):
            received.put_nowait(data)
    asyncio.get_running_loop().create_task(pump())
    return writer.write, received


async def run_tls(send, received, args):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    context.minimum_version = ssl.TLSVersion.TLSv1_3
    incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
    tls = context.wrap_bio(incoming, outgoing)

    def flush():
        data = outgoing.read()
        while data:
            send(data[:16384])
            data = data[16384:]

    async def feed():
        incoming.write(await asyncio.wait_for(received.get(), args.timeout))

    while True:
        try:
            tls.do_handshake()
            break
        except ssl.SSLWantReadError:
            flush()
            await feed()
    flush()
    buffered = b""

    async def read_json(kind):
        nonlocal buffered
        while True:
            while b"\n" in buffered:
                line, buffered = buffered.split(b"\n", 1)
                if line.startswith(b"{"):
                    value = json.loads(line)
                    if value.get("type") == kind:
                        return value
            try:
                buffered += tls.read(65536)
            except ssl.SSLWantReadError:
                flush()
                await feed()

    def send_json(value):
        tls.write((json.dumps(value) + "\n").encode())
        flush()

    started = time.monotonic()
    send_json({"type": "hello", "token": args.token, "clientID": args.device})
    ready = await read_json("ready")
    out(event="ready", p2p=ready.get("p2p"), seconds=time.monotonic() - started,
        since_offer=time.monotonic() - OFFER_SENT_AT if OFFER_SENT_AT else None)
    sequence = 0

    async def ping():
        nonlocal sequence
        sequence += 1
        send_json({"type": "ping", "token": args.token, "sessionID": ready.get("sessionID", ""),
                   "requestSequence": sequence})
        await read_json("pong")

    await ping()
    out(event="pong")
    if args.then == "stay":
        asked = asyncio.Queue()
        asyncio.get_running_loop().add_signal_handler(signal.SIGUSR1, asked.put_nowait, None)
        out(event="staying")
        while True:
            await asked.get()
            await ping()
            out(event="pong")
    round_trips = []
    for _ in range(args.pings):
        # Paced well within the host's line budget.
        await asyncio.sleep(0.01)
        sent = time.monotonic()
        await ping()
        round_trips.append((time.monotonic() - sent) * 1000)
    if args.pings:
        out(event="pings", ms=round_trips)


async def sink(channel, args):
    done = asyncio.Event()
    count = 0
    first = None

    def on_message(message):
        nonlocal count, first
        if first is None:
            first = time.monotonic()
        count += len(message)
        if count >= args.bytes:
            done.set()
    channel.on("message", on_message)
    await asyncio.wait_for(done.wait(), args.timeout)
    seconds = time.monotonic() - first
    out(event="sink", bytes=count, seconds=seconds, mb_per_second=count / seconds / 1e6)


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--relay")
    parser.add_argument("--secret")
    parser.add_argument("--seal-secret", help="seal with this device's keys instead")
    parser.add_argument("--session")
    parser.add_argument("--envelope", help="publish this text instead of a new offer")
    parser.add_argument("--also-publish", nargs="*")
    parser.add_argument("--stdio", action="store_true")
    parser.add_argument("--action", default="tls", choices=["echo", "tls", "offer", "sink"])
    parser.add_argument("--token", default="")
    parser.add_argument("--device", default="")
    parser.add_argument("--messages", nargs="*", default=[])
    parser.add_argument("--timeout", type=float, default=20)
    parser.add_argument("--pings", type=int, default=0)
    parser.add_argument("--bytes", type=int, default=0)
    parser.add_argument("--direct", help="HOST:PORT: TLS over TCP, no WebRTC")
    parser.add_argument("--then", default="leave", choices=["leave", "close-connection", "stay"])
    args = parser.parse_args()
    if args.direct:
        await run_tls(*(await tcp_link(args.direct)), args)
        return

    pc = RTCPeerConnection(RTCConfiguration(iceServers=[]))
    channel = pc.createDataChannel("tovrane")
    opened = asyncio.Event()
    channel.on("open", opened.set)
    await pc.setLocalDescription(await pc.createOffer())
    offer_sdp = pc.localDescription.sdp
    if args.stdio:
        answer = await answer_through_stdio(offer_sdp)
    else:
        answer = await answer_through_relay(pc, args, offer_sdp)
    if answer is None or args.action == "offer":
        await pc.close()
        return
    await pc.setRemoteDescription(RTCSessionDescription(answer, "answer"))
    try:
        await asyncio.wait_for(opened.wait(), args.timeout)
    except asyncio.TimeoutError:
        out(event="channel not open")
        await pc.close()
        return
    out(event="open")
    if args.action == "echo":
        received = asyncio.Queue()
        channel.on("message", lambda m: received.put_nowait(m))
        for message in args.messages:
            channel.send(message.encode())
            reply = await asyncio.wait_for(received.get(), args.timeout)
            out(event="echo", text=reply.decode() if isinstance(reply, bytes) else reply)
    elif args.action == "sink":
        await sink(channel, args)
    else:
        await run_tls(*channel_link(channel), args)
    if args.then == "stay" and args.action != "tls":
        out(event="staying")
        await asyncio.Event().wait()
    if args.then == "close-connection":
        await pc.close()
        out(event="connection closed")
        return
    closed = asyncio.Event()
    channel.on("close", closed.set)
    if args.action == "tls" and os.environ.get("P2P_PHONE_WAIT_CLOSE"):
        try:
            await asyncio.wait_for(closed.wait(), args.timeout)
            out(event="closed")
        except asyncio.TimeoutError:
            out(event="still open")
    # A phone that leaves closes its channel first; the computer hears of that, not of the
    # connection's end.
    if channel.readyState == "open":
        channel.close()
        try:
            await asyncio.wait_for(closed.wait(), args.timeout)
        except asyncio.TimeoutError:
            pass
    await pc.close()


if __name__ == "__main__":
    asyncio.run(main())
