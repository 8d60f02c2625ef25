#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Resident memory of a server holding many idle connections.

    idle_rss.py PORT COUNT PID

Opens COUNT connections to 127.0.0.1:PORT that send nothing, waits until the server's
resident size stops growing, and prints the resident size in kilobytes of PID together with
all of its descendants (an nginx master counts with its workers). Closes every connection
before it exits. Needs COUNT descriptors more than the default limit allows: raise
`ulimit -n` first.
"""
import os
import socket
import sys
import time

CONNECT_SECONDS = 10
SETTLE_LIMIT_SECONDS = 30
SETTLE_STEP_SECONDS = 0.5


def children_of(pid):
    children = []
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except FileNotFoundError:
        return children
    for task in tasks:
        try:
            with open(f"/proc/{pid}/task/{task}/children") as listing:
                children += [int(child) for child in listing.read().split()]
        except FileNotFoundError:
            pass
    return children


def family(pid):
    return [pid] + [member for child in children_of(pid) for member in family(child)]


def resident_kb(pid):
    total = 0
    for process in family(pid):
        try:
            with open(f"/proc/{process}/status") as status:
                for line in status:
                    if line.startswith("VmRSS:"):
                        total += int(line.split()[1])
        except FileNotFoundError:
            pass
    return total


def settled_resident_kb(pid):
    """The size once two readings in a row agree within 1 %, or the last one at the limit."""
    last = resident_kb(pid)
    deadline = time.monotonic() + SETTLE_LIMIT_SECONDS
    while time.monotonic() < deadline:
        time.sleep(SETTLE_STEP_SECONDS)
        now = resident_kb(pid)
        if abs(now - last) <= last / 100:
            return now
        last = now
    return last


def main():
    if len(sys.argv) != 4:
        sys.exit("Usage: idle_rss.py PORT COUNT PID")
    port, count, pid = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
    connections = []
    try:
        for _ in range(count):
            connection = socket.create_connection(("127.0.0.1", port), timeout=CONNECT_SECONDS)
            connections.append(connection)
        # Every connection must still be open on the server's side when the size is read.
        kb = settled_resident_kb(pid)
        for connection in connections:
            connection.setblocking(False)
            try:
                if connection.recv(1) == b"":
                    sys.exit(f"idle_rss.py: the server on port {port} closed idle connections early.")
            except BlockingIOError:
                pass
        print(kb)
    except OSError as error:
        sys.exit(f"idle_rss.py: connection {len(connections) + 1} of {count} to port {port} failed: {error}")
    finally:
        for connection in connections:
            connection.close()


if __name__ == "__main__":
    main()
