#!/usr/bin/python3
"""Drives one headless Chromium over the DevTools protocol for the web
interface's browser tests. Reads one command a line on standard input and
answers one line on standard output: "OK <value>" or "ERR <reason>".

Commands:
  fresh             a fresh session: a new browser context (no cookies,
                    storage, cache or history of earlier sessions) with one
                    blank page, which the commands below then drive; the
                    page and context of the session before are closed
  goto URL          navigate (the answer comes when the page has loaded)
  eval JS           the value of a JavaScript expression (strings as they
                    are, with line ends written as \\n; others as JSON)
  waitfor JS        poll the expression until it is true (40 s)
  dialogs           the number of JavaScript dialogs that were opened
  quit
Usage: cdp_driver.py CHROMIUM USER_DATA_DIR
"""

import base64
import ctypes
import json
import os
import subprocess
import sys
import time
import urllib.request

import websocket

# Headless with nothing the tests do not use: no GPU, no background
# networking, updates, sync, extensions or crash reports, and none of the
# browser's own WebUI surfaces (the omnibox popups are preloaded pages that
# otherwise keep a renderer busy for as long as the browser runs).
FLAGS = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync",
         "--disable-extensions", "--disable-default-apps", "--mute-audio",
         "--disable-breakpad", "--disable-domain-reliability", "--metrics-recording-only",
         "--disable-features=WebUIOmniboxPopup,WebUIOmniboxAimPopup,Translate,OptimizationHints,MediaRouter",
         "--remote-debugging-port=0", "--remote-allow-origins=*"]


class Chromium:
    """The browser process and its DevTools endpoint."""

    def __init__(self, chromium, user_dir):
        self.proc = subprocess.Popen([chromium] + FLAGS + ["--user-data-dir=" + user_dir, "about:blank"],
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        port_file = os.path.join(user_dir, "DevToolsActivePort")
        self.deadline = time.time() + 30
        self.port = None
        while time.time() < self.deadline and self.port is None:
            try:
                with open(port_file) as f:
                    self.port = int(f.readline().strip())
            except (OSError, ValueError):
                time.sleep(0.05)
        if self.port is None:
            raise RuntimeError("chromium gave no DevTools port")
        self.browser = None
        self.next_id = 0
        self.context = None

    def first_page(self):
        """The DevTools address of the page the browser opened."""
        while time.time() < self.deadline:
            try:
                with urllib.request.urlopen("http://127.0.0.1:%d/json/list" % self.port, timeout=5) as r:
                    for t in json.loads(r.read().decode()):
                        if t.get("type") == "page":
                            return t["webSocketDebuggerUrl"]
            except OSError:
                pass
            time.sleep(0.05)
        raise RuntimeError("chromium shows no page")

    def call(self, method, params=None):
        """A command of the browser target (contexts and targets)."""
        if self.browser is None:
            with urllib.request.urlopen("http://127.0.0.1:%d/json/version" % self.port, timeout=5) as r:
                url = json.loads(r.read().decode())["webSocketDebuggerUrl"]
            self.browser = websocket.create_connection(url, timeout=30, suppress_origin=True)
        self.next_id += 1
        self.browser.send(json.dumps({"id": self.next_id, "method": method, "params": params or {}}))
        while True:
            msg = json.loads(self.browser.recv())
            if msg.get("id") == self.next_id:
                if "error" in msg:
                    raise RuntimeError(msg["error"].get("message", "error"))
                return msg.get("result", {})

    def fresh_page(self):
        """A blank page in a new browser context; the context before is closed."""
        if self.context:
            context, self.context = self.context, None
            self.call("Target.disposeBrowserContext", {"browserContextId": context})
        self.context = self.call("Target.createBrowserContext")["browserContextId"]
        target = self.call("Target.createTarget", {"url": "about:blank", "browserContextId": self.context})
        return "ws://127.0.0.1:%d/devtools/page/%s" % (self.port, target["targetId"])

    def close(self):
        try:
            if self.browser is not None:
                self.browser.close()
        finally:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
            # The browser's helper processes, handed to this process when the
            # browser ended: the profile is in use until they have ended too.
            deadline = time.time() + 10
            while time.time() < deadline:
                try:
                    if os.waitpid(-1, os.WNOHANG) == (0, 0):
                        time.sleep(0.02)
                except ChildProcessError:
                    break


class Page:
    def __init__(self, ws_url):
        self.ws = websocket.create_connection(ws_url, timeout=30, suppress_origin=True)
        self.next_id = 0
        self.dialogs = 0
        self.loaded = 0
        self.call("Page.enable")
        self.call("Runtime.enable")

    def event(self, msg):
        method = msg.get("method")
        if method == "Page.javascriptDialogOpening":
            self.dialogs += 1
            self.send("Page.handleJavaScriptDialog", {"accept": False})
        elif method == "Page.loadEventFired":
            self.loaded += 1

    def send(self, method, params=None):
        self.next_id += 1
        self.ws.send(json.dumps({"id": self.next_id, "method": method, "params": params or {}}))
        return self.next_id

    def call(self, method, params=None):
        want = self.send(method, params)
        while True:
            msg = json.loads(self.ws.recv())
            if msg.get("id") == want:
                if "error" in msg:
                    raise RuntimeError(msg["error"].get("message", "error"))
                return msg.get("result", {})
            self.event(msg)

    def pump(self, seconds):
        self.ws.settimeout(seconds)
        try:
            while True:
                self.event(json.loads(self.ws.recv()))
        except websocket.WebSocketTimeoutException:
            pass
        finally:
            self.ws.settimeout(30)

    def evaluate(self, expr):
        r = self.call("Runtime.evaluate", {"expression": expr, "returnByValue": True, "awaitPromise": True})
        if "exceptionDetails" in r:
            raise RuntimeError(r["exceptionDetails"].get("text", "exception"))
        return r.get("result", {}).get("value")

    def settled(self):
        """Waits until the document is complete and no redirect is pending."""
        deadline = time.time() + 15
        last = None
        stable = 0
        while time.time() < deadline:
            self.pump(0.05)
            try:
                state = self.evaluate("document.readyState + ' ' + location.href + ' ' + "
                                      "(document.querySelector('meta[http-equiv=refresh]') ? 'r' : '')")
            except RuntimeError:
                state = None
            if state and state.startswith("complete") and not state.endswith(" r") and state == last:
                stable += 1
                if stable >= 2:
                    return
            else:
                stable = 0
            last = state

    def goto(self, url):
        self.call("Page.navigate", {"url": url})
        self.settled()

    def close(self):
        self.ws.close()


def show(value):
    if isinstance(value, str):
        return value.replace("\\", "\\\\").replace("\n", "\\n")
    return json.dumps(value)


def main():
    # Helper processes the browser leaves become this process's children.
    PR_SET_CHILD_SUBREAPER = 36
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
    browser = Chromium(sys.argv[1], sys.argv[2])
    page = None
    try:
        page = Page(browser.first_page())
        print("OK ready", flush=True)
        for line in sys.stdin:
            started = time.time()
            cmd, _, arg = line.rstrip("\n").partition(" ")
            try:
                if cmd == "fresh":
                    page.close()
                    page = None
                    page = Page(browser.fresh_page())
                    out = True
                elif cmd == "goto":
                    page.goto(arg)
                    out = page.evaluate("location.href")
                elif cmd == "eval":
                    out = page.evaluate(arg)
                elif cmd == "waitfor":
                    deadline = time.time() + 40
                    out = False
                    while time.time() < deadline and not out:
                        page.pump(0.05)
                        try:
                            out = bool(page.evaluate(arg))
                        except RuntimeError:
                            out = False
                    if out:
                        page.settled()
                elif cmd == "setfile":
                    # "setfile <element id> <path>": the file a user would
                    # pick in the file input (scripts cannot set one).
                    element, _, path = arg.partition(" ")
                    r = page.call("Runtime.evaluate", {"expression": "document.getElementById(%s)" % json.dumps(element)})
                    obj = r.get("result", {}).get("objectId")
                    if not obj:
                        raise RuntimeError("no element " + element)
                    page.call("DOM.setFileInputFiles", {"files": [path], "objectId": obj})
                    out = True
                elif cmd == "screenshot":
                    # "screenshot <path>": the page as a PNG file, kept for
                    # a person to look at.
                    r = page.call("Page.captureScreenshot", {"format": "png"})
                    with open(arg, "wb") as f:
                        f.write(base64.b64decode(r["data"]))
                    out = arg
                elif cmd == "dialogs":
                    page.pump(0.1)
                    out = page.dialogs
                elif cmd == "quit":
                    print("OK bye", flush=True)
                    break
                else:
                    raise RuntimeError("unknown command " + cmd)
                if os.environ.get("CDP_TRACE"):
                    sys.stderr.write("%.2fs %s\n" % (time.time() - started, line.strip()[:80]))
                print("OK " + show(out), flush=True)
            except Exception as e:  # the test reads the reason
                print("ERR " + str(e).replace("\n", " "), flush=True)
    finally:
        try:
            if page is not None:
                page.close()
        finally:
            browser.close()


if __name__ == "__main__":
    main()
