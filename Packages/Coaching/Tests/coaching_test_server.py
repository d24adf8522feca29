#!/usr/bin/env python3
"""A local HTTPS stand-in for the coaching service, for the coaching client's tests.

Usage: coaching_test_server.py FOLDER

Makes a test certificate authority and a server certificate for 127.0.0.1 with the openssl
command line (FOLDER/ca.pem is the authority to trust), listens on a free port of 127.0.0.1 and
prints that port on one line. A POST to /NAME/v1/messages is answered from FOLDER/replies/NAME.json:

    {"status": 200, "body": "...", "contentType": "application/json",
     "mode": "normal" | "hang" | "short", "location": "...", "delay": seconds}

"delay" waits before answering; "hang" never answers; "short" announces more bytes than it
sends and closes. The request as
received (request line, header lines in order, an empty line, the body) is written to
FOLDER/requests/NAME.txt before the answer is sent.
"""

import http.server
import json
import os
import ssl
import subprocess
import sys
import time


def make_certificates(folder):
    def openssl(*arguments):
        subprocess.run(["openssl", *arguments], check=True, cwd=folder,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
            "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
            "-subj", "/CN=Velloran Test CA",
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1")
    with open(os.path.join(folder, "server.ext"), "w") as ext:
        ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                  "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
    openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
            "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "server.ext")


class RecordingReader:
    """Keeps every byte read through it, so the request is recorded as it came."""

    def __init__(self, stream):
        self.stream = stream
        self.seen = b""

    def readline(self, *arguments):
        line = self.stream.readline(*arguments)
        self.seen += line
        return line

    def read(self, *arguments):
        data = self.stream.read(*arguments)
        self.seen += data
        return data

    def close(self):
        self.stream.close()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    folder = "."

    def setup(self):
        super().setup()
        self.rfile = RecordingReader(self.rfile)

    def log_message(self, *arguments):
        pass

    def do_POST(self):
        name = self.path.strip("/").split("/")[0]
        length = int(self.headers.get("Content-Length", "0"))
        self.rfile.read(length)
        record = self.rfile.seen
        self.rfile.seen = b""
        os.makedirs(os.path.join(self.folder, "requests"), exist_ok=True)
        with open(os.path.join(self.folder, "requests", name + ".txt"), "wb") as out:
            out.write(record)

        try:
            with open(os.path.join(self.folder, "replies", name + ".json"), "rb") as reply_file:
                reply = json.load(reply_file)
        except OSError:
            reply = {"status": 404, "body": "no reply named " + name, "contentType": "text/plain"}
        mode = reply.get("mode", "normal")
        if mode == "hang":
            time.sleep(60)
            return
        time.sleep(reply.get("delay", 0))
        payload = reply.get("body", "").encode("utf-8")
        self.send_response(reply.get("status", 200))
        self.send_header("Content-Type", reply.get("contentType", "application/json"))
        if "location" in reply:
            self.send_header("Location", reply["location"])
        announced = len(payload) + (100 if mode == "short" else 0)
        self.send_header("Content-Length", str(announced))
        if mode == "short":
            self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(payload)
        self.wfile.flush()
        if mode == "short":
            self.close_connection = True


def main():
    folder = sys.argv[1]
    make_certificates(folder)
    Handler.folder = folder
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(folder, "server.pem"), os.path.join(folder, "server.key"))
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
