#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Python's http.server as `python3 -m http.server` runs it (one thread per connection),
with the request log switched off like the other servers' access logs.

    python_server.py FOLDER PORT
"""
import functools
import http.server
import sys


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, format, *args):
        pass


def main():
    if len(sys.argv) != 3:
        sys.exit("Usage: python_server.py FOLDER PORT")
    handler = functools.partial(QuietHandler, directory=sys.argv[1])
    server = http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[2])), handler)
    server.serve_forever()


if __name__ == "__main__":
    main()
