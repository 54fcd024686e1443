#!/usr/bin/env python3
"""A real browser against the console server on the sample timetable: load the main page,
fill the search form with Czech station names, submit it, check the answer; then open the
station list and check that the Czech names arrive as letters, not as an encoding error.

Usage: browser_test.py <kavolsek-console> <folder with Kavolsek.xml>
Exits 77 (skipped) when no chromium is installed."""

import json
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77
TIMEOUT = 30.0


class Browser:
    """Headless chromium driven through its DevTools pipe (fd 3 in, fd 4 out)."""

    def __init__(self, executable, profile):
        to_browser_r, self.to_browser = os.pipe()
        self.from_browser, from_browser_w = os.pipe()

        def wire_pipes():
            # Through spare numbers first: dup2 onto the same number would keep close-on-exec.
            os.dup2(to_browser_r, 100)
            os.dup2(from_browser_w, 101)
            os.dup2(100, 3)
            os.dup2(101, 4)

        self.process = subprocess.Popen(
            [executable, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
             "--no-first-run", "--disable-background-networking", "--disable-component-update",
             "--disable-sync", "--user-data-dir=" + profile, "--remote-debugging-pipe",
             "about:blank"],
            preexec_fn=wire_pipes, close_fds=False,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_browser_r)
        os.close(from_browser_w)
        self.buffer = b""
        self.next_id = 0
        self.session = None

    def call(self, method, params=None, session=True):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session and self.session:
            message["sessionId"] = self.session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + TIMEOUT
        while True:
            while b"\0" in self.buffer:
                raw, self.buffer = self.buffer.split(b"\0", 1)
                reply = json.loads(raw)
                if reply.get("id") == self.next_id:
                    if "error" in reply:
                        raise RuntimeError(f"{method}: {reply['error']}")
                    return reply["result"]
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.from_browser], [], [], left)[0]:
                raise RuntimeError(f"{method}: no reply from the browser")
            chunk = os.read(self.from_browser, 65536)
            if not chunk:
                raise RuntimeError("the browser went away")
            self.buffer += chunk

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True})
        return result["result"].get("value")

    # The XML document as sent: chromium shows XML in a viewer page and keeps the source in it.
    XML_ROOT = """function xmlRoot() {
        const source = document.getElementById('webkit-xml-viewer-source-xml');
        return source ? source.firstElementChild : document.documentElement; }; """

    def wait_for(self, expression):
        """Polls `expression` until it is truthy; its value, or an error after TIMEOUT."""
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            try:
                value = self.evaluate(self.XML_ROOT + expression)
            except RuntimeError:
                value = None  # the page is being replaced
            if value:
                return value
            time.sleep(0.1)
        raise RuntimeError("timed out waiting for: " + expression)

    def close(self):
        try:
            self.call("Browser.close", session=False)
        except (RuntimeError, OSError):
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def start_server(console, folder):
    """Starts the console server in `folder` on a free port; returns the process and port."""
    server = subprocess.Popen([console], cwd=folder, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    started = "Server spuštěn na portu ".encode()
    deadline = time.monotonic() + TIMEOUT
    output = b""
    while time.monotonic() < deadline:
        if not select.select([server.stdout], [], [], deadline - time.monotonic())[0]:
            break
        chunk = os.read(server.stdout.fileno(), 4096)
        if not chunk:
            break
        output += chunk
        if started in output and output.split(started)[1].find(b"\n") >= 0:
            server.early_output = output
            return server, int(output.split(started)[1].split(b".")[0])
    server.kill()
    raise RuntimeError("the server did not start: " + output.decode(errors="replace"))


def main():
    console, sample = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    if not chromium:
        print("chromium is not installed: skipped")
        return SKIP

    with tempfile.TemporaryDirectory() as folder:
        shutil.copy(os.path.join(sample, "Kavolsek.xml"), folder)
        with open(os.path.join(folder, "Kavolsek.ini"), "wb") as ini:
            ini.write(b"0 Kavolsek.xml")
        server, port = start_server(console, folder)
        browser = Browser(chromium, os.path.join(folder, "profile"))
        try:
            target = browser.call("Target.createTarget", {"url": "about:blank"})["targetId"]
            browser.session = browser.call("Target.attachToTarget",
                                           {"targetId": target, "flatten": True})["sessionId"]
            base = f"http://127.0.0.1:{port}/"

            # The main page, its form filled in as a person would, and submitted.
            browser.call("Page.navigate", {"url": base})
            browser.wait_for("document.readyState == 'complete' && document.forms.length == 2")
            assert browser.evaluate("document.title") == "Jízdní řády", browser.evaluate("document.title")
            browser.evaluate("""(() => {
                const form = document.forms[0];
                form.odkud.value = 'Kavolsek, nádraží';
                form.kam.value = 'Žďárec';
                form.odjezd.value = '7:30';
                form.querySelector('input[type=submit]').click();
                return true; })()""")
            found = browser.wait_for("""location.pathname == '/NajdiSpojeni' &&
                document.readyState == 'complete' && JSON.stringify({
                    href: location.href, root: xmlRoot().nodeName,
                    errors: document.getElementsByTagName('parsererror').length})""")
            found = json.loads(found)
            print("connections:", found)
            # The browser encodes the names in the page's charset, Windows-1250.
            assert "odkud=Kavolsek%2C+n%E1dra%9E%ED" in found["href"], found
            assert "kam=%8E%EF%E1rec" in found["href"], found
            assert "odjezd=7%3A30" in found["href"], found
            assert found["root"] == "Spojeni" and found["errors"] == 0, found

            # The station list, through the second form's button.
            browser.call("Page.navigate", {"url": base})
            browser.wait_for("document.readyState == 'complete' && document.forms.length == 2")
            browser.evaluate("document.forms[1].querySelector('input[type=submit]').click()")
            listed = json.loads(browser.wait_for("""location.pathname == '/SeznamStanic' &&
                document.readyState == 'complete' && JSON.stringify({
                    root: xmlRoot().nodeName,
                    errors: document.getElementsByTagName('parsererror').length,
                    names: [...xmlRoot().getElementsByTagName('Stanice')].map(s => s.textContent),
                    shown: document.body ? document.body.innerText : ''})"""))
            print("station list:", listed)
            assert listed["root"] == "SeznamStanic" and listed["errors"] == 0, listed
            for name in ("Žďárec", "Kavolsek, nádraží", "Šťáhlavy", "Ústí nad Bělou"):
                assert name in listed["names"], name
                assert "<Stanice>" + name + "</Stanice>" in listed["shown"], name
            assert "error" not in listed["shown"], listed["shown"]
        finally:
            browser.close()
            server.send_signal(signal.SIGTERM)
            out, err = server.communicate(timeout=10)

        log = (server.early_output + out).decode("utf-8")
        print(log)
        # The server found both stations: the search was logged, not a parse error.
        assert "Hledání spojení z Kavolsek, nádraží do Žďárec." in log, log
        assert "neodpovida" not in log and "formatu" not in log, log
        assert server.returncode == 0, (server.returncode, err)
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
