#!/usr/bin/env python3
"""An independent phone for the sync tests: `openssl s_client` carries the TLS (TLS 1.2, the one
PSK cipher suite, identity "velloran") and this script speaks the frames on its standard input
and output, in the dialling role: offer, answer the computer's request, take its offer, ask for
its proxies, keep what arrives.

usage: phone_peer.py PORT HEXKEY OUTDIR
Prints one JSON line: {"asked": [...], "offered": N, "received": {path: size}}."""

import json
import os
import struct
import subprocess
import sys

PHONE = "F0000000-0000-4000-8000-00000000000F"
SESSION = "5E000000-0000-4000-8000-000000000005"
SWING = "5F000000-0000-4000-8000-000000000005"
PROXY = "Media/%s/proxy.mov" % SWING
PROXY_BYTES = b"a phone proxy \x00\x01\x02" * 100
STAMP = "2024-06-01T10:00:00.000Z"


def frame(kind, payload):
    return struct.pack(">BI", kind, len(payload)) + payload


def control(obj):
    return frame(1, json.dumps(obj, separators=(",", ":")).encode())


def media(path, data):
    p = path.encode()
    return frame(2, struct.pack(">H", len(p)) + p + data)


def read_exactly(stream, n):
    data = b""
    while len(data) < n:
        chunk = stream.read(n - len(data))
        if not chunk:
            raise EOFError("the computer closed the connection")
        data += chunk
    return data


def read_frame(stream):
    kind, length = struct.unpack(">BI", read_exactly(stream, 5))
    payload = read_exactly(stream, length)
    if kind == 1:
        return json.loads(payload)
    (plen,) = struct.unpack(">H", payload[:2])
    return {"kind": "media", "path": payload[2:2 + plen].decode(), "data": payload[2 + plen:]}


def main():
    port, key, outdir = sys.argv[1], sys.argv[2], sys.argv[3]
    peer = subprocess.Popen(
        ["openssl", "s_client", "-connect", "127.0.0.1:" + port, "-psk", key,
         "-psk_identity", "velloran", "-cipher", "PSK-AES128-GCM-SHA256", "-tls1_2",
         "-quiet"],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    out, into = peer.stdout, peer.stdin

    revision = {"counter": 1, "device": PHONE}
    offer = {"kind": "offer", "payload": {
        "sessions": [{"id": SESSION, "revision": revision, "title": "Phone range",
                      "notes": "", "sourceVideoPath": "IMG_0001.MOV",
                      "createdAt": STAMP, "updatedAt": STAMP}],
        "swings": [{"id": SWING, "revision": revision, "sessionID": SESSION, "ordinal": 0,
                    "view": "faceOn", "sourceStartFrame": 0, "sourceEndFrame": 29,
                    "frameDuration": {"value": 1, "timescale": 30},
                    "displaySize": {"width": 64, "height": 48},
                    "preferredTransform": [1, 0, 0, 1, 0, 0],
                    "color": {"transferFunction": "sdr", "primaries": "ITU_R_709_2",
                              "isDolbyVision": False},
                    "hasAudio": False, "proxyPath": PROXY,
                    "annotations": {"schemaVersion": 1, "annotations": []},
                    "createdAt": STAMP, "updatedAt": STAMP}],
        "markers": []}}
    into.write(control(offer))
    into.flush()

    want = read_frame(out)
    assert want["kind"] == "wantMedia", want
    for path in want.get("paths", []):
        if path == PROXY:
            into.write(media(path, PROXY_BYTES))
    into.write(control({"kind": "done"}))
    into.flush()

    theirs = read_frame(out)
    assert theirs["kind"] == "offer", theirs
    swings = theirs["payload"]["swings"]
    asked = sorted(s["proxyPath"] for s in swings
                   if "deletedAt" not in s and s["proxyPath"] not in ("", PROXY))
    into.write(control({"kind": "wantMedia", "paths": asked}))
    into.flush()

    received = {}
    while True:
        message = read_frame(out)
        if message["kind"] == "done":
            break
        target = os.path.join(outdir, message["path"].replace("/", "_"))
        with open(target, "wb") as f:
            f.write(message["data"])
        received[message["path"]] = len(message["data"])
    into.close()
    peer.wait(timeout=30)
    print(json.dumps({"asked": want.get("paths", []), "offered": len(swings),
                      "received": received}))


if __name__ == "__main__":
    main()
