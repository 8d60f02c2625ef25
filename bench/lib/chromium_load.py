#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Cold load of a tour in headless Chromium, timed by the page itself.

    chromium_load.py URL

Starts a fresh Chromium (new empty profile, so nothing is cached), opens URL and waits until
the viewer marks <body data-rendered> (the panorama is drawn). Prints the milliseconds from
the start of navigation to that moment, as the page's own clock (performance.now()) measured
them, so the browser's start-up is not counted. Talks to Chromium over the DevTools pipe.
Exits non-zero with a sentence on stderr when the tour did not render within the limit.
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

RENDER_LIMIT_SECONDS = 60
CLOSE_LIMIT_SECONDS = 10
POLL_SECONDS = 0.02

# Installed before any script of the page runs: notes the moment the marker appears.
RECORD_RENDERED = """
new MutationObserver((changes, observer) => {
  if (document.body && document.body.dataset.rendered) {
    window.__lumarisRenderedAt = performance.now();
    observer.disconnect();
  }
}).observe(document, {attributes: true, childList: true, subtree: true});
"""


class DevToolsPipe:
    """Messages are JSON texts, each ended by a NUL byte."""

    def __init__(self, to_browser, from_browser):
        self.to_browser = to_browser
        self.from_browser = from_browser
        self.pending = b""
        self.next_id = 0

    def call(self, method, params=None, session=None):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        while True:
            reply = self.read_message()
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise RuntimeError(f"Chromium refused {method}: {reply['error'].get('message')}")
                return reply.get("result", {})

    def read_message(self):
        while b"\0" not in self.pending:
            chunk = os.read(self.from_browser, 65536)
            if not chunk:
                raise RuntimeError("Chromium closed the DevTools pipe.")
            self.pending += chunk
        text, self.pending = self.pending.split(b"\0", 1)
        return json.loads(text)


def close_browser(browser, pipe):
    """Asks Chromium to quit, then ends whatever is left of its process group, so no helper
    process still writes into the profile when it is removed."""
    try:
        pipe.call("Browser.close")
    except (RuntimeError, OSError):
        pass
    # Not reaped yet while waiting: the group's number stays Chromium's until the group is ended.
    deadline = time.monotonic() + CLOSE_LIMIT_SECONDS
    while time.monotonic() < deadline and not os.waitid(os.P_PID, browser.pid,
                                                         os.WEXITED | os.WNOHANG | os.WNOWAIT):
        time.sleep(POLL_SECONDS)
    try:
        os.killpg(browser.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    browser.wait()


def load_time_ms(url):
    profile = tempfile.mkdtemp(prefix="lumaris-chromium-")
    to_read, to_browser = os.pipe()
    from_browser, to_write = os.pipe()
    # Chromium reads commands on descriptor 3 and writes answers on descriptor 4.
    # (Copied out of the way first, since either end may itself be 3 or 4.)
    def place_pipes():
        read_end, write_end = os.dup(to_read), os.dup(to_write)
        os.dup2(read_end, 3)
        os.dup2(write_end, 4)

    browser = subprocess.Popen(
        ["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync",
         "--remote-debugging-pipe", f"--user-data-dir={profile}", "about:blank"],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, preexec_fn=place_pipes, pass_fds=(3, 4),
        start_new_session=True)
    os.close(to_read)
    os.close(to_write)
    pipe = DevToolsPipe(to_browser, from_browser)
    try:
        target = pipe.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        session = pipe.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        pipe.call("Page.enable", session=session)
        pipe.call("Page.addScriptToEvaluateOnNewDocument", {"source": RECORD_RENDERED}, session=session)
        pipe.call("Page.navigate", {"url": url}, session=session)
        deadline = time.monotonic() + RENDER_LIMIT_SECONDS
        while time.monotonic() < deadline:
            result = pipe.call("Runtime.evaluate", {"expression": "window.__lumarisRenderedAt ?? null",
                                                    "returnByValue": True}, session=session)
            value = result.get("result", {}).get("value")
            if value is not None:
                return float(value)
            time.sleep(POLL_SECONDS)
        raise RuntimeError(f"The tour at {url} did not report itself rendered within {RENDER_LIMIT_SECONDS} s.")
    finally:
        close_browser(browser, pipe)
        os.close(to_browser)
        os.close(from_browser)
        shutil.rmtree(profile, ignore_errors=True)


def main():
    if len(sys.argv) != 2:
        sys.exit("Usage: chromium_load.py URL")
    try:
        print(f"{load_time_ms(sys.argv[1]):.1f}")
    except RuntimeError as error:
        sys.exit(f"chromium_load.py: {error}")


if __name__ == "__main__":
    main()
