#!/usr/bin/env python3
"""A hostile game server for the whole-program tests: it completes the
handshake like a real server, then answers the first command of each
connection by sending without end, in the mode given for that connection
(the first mode for the first connection, and so on; the last one
repeats). "endless" sends an answer that never ends as fast as the game
takes it; "trickle" sends one byte of it every 40 ms; "silent" takes the
command and never answers. After --seconds it closes, so that a game that
cannot stop waiting is not held for ever.

It listens on 127.0.0.1 on a free port and prints the port as its first
line; then one line per event (connected, command, closed) with the time
since the command arrived.

Usage: flooding_server.py PROTOCOL_HEADER {endless,trickle,silent}... [--seconds N]
"""
import argparse
import re
import socket
import sys
import time


def keys_from_header(path):
    text = open(path, encoding="utf-8").read()
    block = re.search(r"cipherKeys\s*=\s*\{(.*?)\};", text, re.S)
    if not block:
        sys.exit("no cipherKeys in " + path)
    return [k.encode() for k in re.findall(r'"([^"]*)"', block.group(1))]


def text_from_header(path, name):
    m = re.search(name + r'\s*=\s*"([^"]*)"', open(path, encoding="utf-8").read())
    if not m:
        sys.exit("no " + name + " in " + path)
    return m.group(1).encode()


def cipher(data, key):
    s = list(range(256))
    j = 0
    for i in range(256):
        j = (j + s[i] + key[i % len(key)]) & 255
        s[i], s[j] = s[j], s[i]
    out = bytearray()
    a = j = 0
    for c in data:
        a = (a + 1) & 255
        j = (j + s[a]) & 255
        s[a], s[j] = s[j], s[a]
        out.append(c ^ s[(s[a] + s[j]) & 255])
    return bytes(out)


def read_exactly(conn, n):
    data = b""
    while len(data) < n:
        piece = conn.recv(n - len(data))
        if not piece:
            raise ConnectionError("the game closed during the handshake")
        data += piece
    return data


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("header")
    ap.add_argument("modes", nargs="+", choices=["endless", "trickle", "silent"])
    ap.add_argument("--seconds", type=float, default=120)
    args = ap.parse_args()
    keys = keys_from_header(args.header)
    version = text_from_header(args.header, "versionLine")
    confirmation = text_from_header(args.header, "confirmation")
    conn_key = b"Kq3vX9mL2pR7tY1wZ5bN8cD4fG6hJ0sA2eU7iO9r"

    srv = socket.socket()
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", 0))
    srv.listen(4)
    print(srv.getsockname()[1], flush=True)
    for n in range(1 << 30):
        mode = args.modes[min(n, len(args.modes) - 1)]
        conn, _ = srv.accept()
        print("connected: " + mode, flush=True)
        start = time.monotonic()
        try:
            read_exactly(conn, 6)  # the greeting
            conn.sendall(cipher(conn_key, keys[1]))
            got = cipher(read_exactly(conn, len(version)), conn_key)
            if got != version:
                print("wrong version line", flush=True)
            conn.sendall(cipher(confirmation, conn_key))
            command = b""
            while b"!&" not in command:
                piece = conn.recv(4096)
                if not piece:
                    raise ConnectionError("the game closed before its command")
                command += piece
            start = time.monotonic()
            print("command", flush=True)
            if mode == "silent":
                conn.settimeout(0.2)
                while time.monotonic() - start < args.seconds:
                    try:
                        if not conn.recv(4096):
                            raise ConnectionError("the game closed the connection")
                    except socket.timeout:
                        pass
                raise ConnectionError("the time was up")
            conn.sendall(b"@")
            chunk = b"a" * 4096
            while time.monotonic() - start < args.seconds:
                if mode == "endless":
                    conn.sendall(chunk)
                else:
                    conn.sendall(b"a")
                    time.sleep(0.04)
            print("closed after %.1f s: the time was up" % (time.monotonic() - start), flush=True)
        except (ConnectionError, BrokenPipeError, OSError) as e:
            print("closed after %.1f s: %s" % (time.monotonic() - start, e), flush=True)
        finally:
            conn.close()


if __name__ == "__main__":
    main()
