#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Loads a page and every image it names the way a browser does against a server that closes
each connection after its response: the page first, then the images over PARALLEL
connections at a time (Chromium opens 6 per host), one request per connection.

    page_load.py URL [PARALLEL]

Prints the time from the page's request to the last byte of the last image, in
milliseconds. Fails, printing why, when an answer is not a 200 with its whole
Content-Length, or when the load takes longer than a minute.
"""
import queue
import re
import socket
import sys
import threading
import time
import urllib.parse

LIMIT_SECONDS = 60


def fetch(host, port, path, deadline):
    """One request on a connection of its own; answers the body."""
    with socket.create_connection((host, port), timeout=max(deadline - time.monotonic(), 0.1)) as connection:
        connection.sendall(f"GET {path} HTTP/1.1\r\nHost: {host}:{port}\r\nConnection: close\r\n\r\n".encode())
        chunks = []
        while True:
            chunk = connection.recv(262144)
            if not chunk:
                break
            chunks.append(chunk)
    answer = b"".join(chunks)
    head, _, body = answer.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    if not lines[0].startswith("HTTP/1.1 200"):
        raise RuntimeError(f"{path} answered '{lines[0]}'")
    length = next((int(line.split(":", 1)[1]) for line in lines[1:] if line.lower().startswith("content-length:")),
                  None)
    if length != len(body):
        raise RuntimeError(f"{path} announced {length} bytes and sent {len(body)}")
    return body


def main():
    url = urllib.parse.urlsplit(sys.argv[1])
    parallel = int(sys.argv[2]) if len(sys.argv) > 2 else 6
    host, port = url.hostname, url.port or 80
    folder = url.path.rsplit("/", 1)[0] + "/"
    start = time.monotonic()
    deadline = start + LIMIT_SECONDS
    try:
        page = fetch(host, port, url.path, deadline).decode("utf-8")
    except (OSError, RuntimeError, ValueError) as error:
        print(error, file=sys.stderr)
        return 1
    images = queue.Queue()
    for source in re.findall(r'<img src="([^"]+)"', page):
        images.put(source if source.startswith("/") else folder + source)
    failures = []

    def worker():
        while not failures and time.monotonic() < deadline:
            try:
                path = images.get_nowait()
            except queue.Empty:
                return
            try:
                fetch(host, port, path, deadline)
            except (OSError, RuntimeError, ValueError) as error:
                failures.append(f"{path}: {error}")

    workers = [threading.Thread(target=worker) for _ in range(parallel)]
    for thread in workers:
        thread.start()
    for thread in workers:
        thread.join()
    elapsed_ms = (time.monotonic() - start) * 1000
    if failures or not images.empty():
        print(failures[0] if failures else "the load took longer than a minute", file=sys.stderr)
        return 1
    print(f"{elapsed_ms:.1f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
