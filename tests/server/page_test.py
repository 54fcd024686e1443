#!/usr/bin/env python3
"""The operator page (Kavolsek.html in the server's folder) in a real browser: the server sends
it byte for byte; with scripts on, station names are suggested as the user types, the search
is shown as a table that matches the XML answer, errors appear beside the form, later
connections are added, and times on a later day are marked; with scripts off, the plain form
sends the same GET as the built-in page.

Usage: page_test.py <kavolsek-console> <folder with Kavolsek.xml> <page file>
Exits 77 (skipped) when no chromium is installed."""

import json
import os
import re
import shutil
import signal
import socket
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser_test import SKIP, TIMEOUT, Browser, start_server  # noqa: E402

# Runs that pass midnight: N1 reaches Beta at 24:10; N2 leaves Beta at 0:20 of its own day.
# L serves stations whose Czech order (CH after H, Č after C) differs from a plain sort.
MIDNIGHT_TIMETABLE = """<JizdniRady>
  <Linka cislo="L">
    <Stanice odjezd="8:00">Zastávka Chlum</Stanice>
    <Stanice prijezd="8:05" odjezd="8:06">Zastávka Hora</Stanice>
    <Stanice prijezd="8:10" odjezd="8:11">Zastávka Čáslav</Stanice>
    <Stanice prijezd="8:15" odjezd="8:16">zastávka dvůr</Stanice>
    <Stanice prijezd="8:20">Zastávka Cihelna</Stanice>
  </Linka>
  <Linka cislo="N1">
    <Poznamka>Noční spoj.</Poznamka>
    <Stanice odjezd="23:50">Alfa</Stanice>
    <Stanice prijezd="0:10">Beta</Stanice>
  </Linka>
  <Linka cislo="N2">
    <Stanice odjezd="0:20">Beta</Stanice>
    <Stanice prijezd="0:30" odjezd="0:31">Gama</Stanice>
    <Stanice prijezd="0:40">Delta & spol.</Stanice>
  </Linka>
</JizdniRady>
""".encode("cp1250")


def fetch(port, target):
    """The body of GET `target` (bytes; `target` is already percent-encoded) and its header."""
    with socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT) as conn:
        conn.sendall(f"GET {target} HTTP/1.0\r\n\r\n".encode())
        data = b""
        while chunk := conn.recv(65536):
            data += chunk
    header, _, body = data.partition(b"\r\n\r\n")
    return header, body


def encode(text):
    return "".join(c if c.isascii() and (c.isalnum() or c in "-_.*") else "+" if c == " "
                   else "".join(f"%{b:02X}" for b in c.encode("cp1250")) for c in text)


def expected_rows(port, fields):
    """The connections of the XML answer to `fields`, as the page should show them."""
    query = "&".join(f"{name}={encode(fields[name])}" for name in
                     ("odkud", "odjezd", "kam", "prestupy", "pres", "spojeni"))
    body = fetch(port, "/NajdiSpojeni?" + query)[1].decode("cp1250")
    assert body.startswith("<Spojeni>"), body
    rows = []
    for spoj in re.findall(r"<Spoj>(.*?)</Spoj>", body, re.S):
        rides = []
        for line, content in re.findall(r'<Linka cislo="([^"]*)">(.*?)</Linka>', spoj, re.S):
            stops = re.findall(r"<Stanice((?: \w+=\"[^\"]*\")*)>(.*?)</Stanice>", content)
            times = [dict(re.findall(r'(\w+)="(\d+:\d+)"', attrs)) for attrs, _ in stops]
            clock = lambda t: f"{int(t.split(':')[0]) % 24}:{t.split(':')[1]}"  # noqa: E731
            rides.append({"line": line,
                          "board": [clock(times[0]["odjezd"]), stops[0][1]],
                          "alight": [clock(times[-1]["prijezd"]), stops[-1][1]],
                          "notes": re.findall(r"<Poznamka>(.*?)</Poznamka>", content)})
        rows.append(rides)
    return rows


# What the table shows, read back from the page.
READ_TABLE = """JSON.stringify([...document.querySelectorAll('tbody.spoj')].map(row => {
    const cell = name => row.querySelector('td.' + name);
    const time = node => [node.querySelector('time').textContent,
                          node.querySelector('.den') ? node.querySelector('.den').textContent : ''];
    return {odjezd: time(cell('odjezd')), prijezd: time(cell('prijezd')),
            doba: cell('doba').textContent, prestupy: cell('prestupy').textContent,
            rides: [...row.querySelectorAll('li.jizda')].map(ride => ({
                line: ride.querySelector('.linka').textContent,
                board: [...time(ride.querySelector('.nastup')),
                        ride.querySelector('.nastup .stanice').textContent],
                alight: [...time(ride.querySelector('.vystup')),
                         ride.querySelector('.vystup .stanice').textContent],
                notes: [...ride.querySelectorAll('.poznamka')].map(n => n.textContent)}))};
}))"""


def minutes(clock):
    hours, mins = clock.split(":")
    return int(hours) * 60 + int(mins)


def check_table(shown, expected, marks=None):
    """Every connection of the answer in the table, in order; times without a later day unless
    `marks` gives the day marks of departure and arrival per row."""
    assert len(shown) == len(expected), (shown, expected)
    for index, (row, rides) in enumerate(zip(shown, expected)):
        for ride_shown, ride in zip(row["rides"], rides):
            assert ride_shown["line"] == ride["line"], (ride_shown, ride)
            assert [ride_shown["board"][0], ride_shown["board"][2]] == ride["board"], (ride_shown, ride)
            assert [ride_shown["alight"][0], ride_shown["alight"][2]] == ride["alight"], (ride_shown, ride)
            assert ride_shown["notes"] == ride["notes"], (ride_shown, ride)
        assert len(row["rides"]) == len(rides), row
        assert row["odjezd"][0] == rides[0]["board"][0] and row["prijezd"][0] == rides[-1]["alight"][0], row
        day_marks = marks[index] if marks else ("", "")
        assert (row["odjezd"][1], row["prijezd"][1]) == day_marks, (row, day_marks)
        changes = len(rides) - 1
        assert row["prestupy"] == ("bez přestupu" if changes == 0 else f"{changes} přestup" +
                                   ("" if changes == 1 else "y")), row
        travel = minutes(row["prijezd"][0]) - minutes(row["odjezd"][0])
        travel += 1440 if travel < 0 else 0
        assert row["doba"] == (f"{travel // 60} h {travel % 60} min" if travel >= 60
                               else f"{travel} min"), row


class PageDriver:
    def __init__(self, browser):
        self.browser = browser

    def wait(self, expression):
        return self.browser.wait_for(expression)

    def type_into(self, field, text):
        """Focuses `field` and types `text` as keyboard input (input events, no value set)."""
        self.browser.evaluate(f"document.getElementById('{field}').focus()")
        self.browser.call("Input.insertText", {"text": text})

    def suggestions(self, field):
        return json.loads(self.wait(f"""(() => {{
            const list = document.getElementById('{field}-napoveda');
            return list && !list.hidden && list.children.length &&
                JSON.stringify([...list.children].map(item => item.textContent)); }})()"""))

    def click(self, selector):
        """A real mouse click in the middle of the element."""
        box = json.loads(self.browser.evaluate(f"""(() => {{
            const node = document.querySelector({json.dumps(selector)});
            node.scrollIntoView({{block: 'center'}});
            const r = node.getBoundingClientRect();
            return JSON.stringify({{x: r.x + r.width / 2, y: r.y + r.height / 2}}); }})()"""))
        for kind in ("mousePressed", "mouseReleased"):
            self.browser.call("Input.dispatchMouseEvent", {"type": kind, "x": box["x"], "y": box["y"],
                                                           "button": "left", "clickCount": 1})

    def key(self, name, code):
        for kind in ("rawKeyDown", "keyUp"):
            self.browser.call("Input.dispatchKeyEvent", {"type": kind, "key": name, "code": name,
                                                         "windowsVirtualKeyCode": code})

    def set_field(self, field, value):
        self.browser.evaluate(f"document.getElementById('{field}').value = {json.dumps(value)}")

    def submit_and_read(self, rows_before=0):
        """Submits, waits for the table to have more rows than `rows_before`, returns it."""
        self.click("#hledani input[type=submit]")
        return self.read_table(rows_before)

    def read_table(self, rows_before=0):
        self.wait(f"""!document.getElementById('vysledky').hidden &&
            document.querySelectorAll('tbody.spoj').length > {rows_before}""")
        time.sleep(0.2)  # the whole answer is added in one go; let the layout settle
        return json.loads(self.browser.evaluate(READ_TABLE))


def open_tab(browser, url, scripts=True):
    target = browser.call("Target.createTarget", {"url": "about:blank"}, session=False)["targetId"]
    browser.session = browser.call("Target.attachToTarget",
                                   {"targetId": target, "flatten": True}, session=False)["sessionId"]
    if not scripts:
        browser.call("Emulation.setScriptExecutionDisabled", {"value": True})
    browser.call("Page.navigate", {"url": url})
    browser.wait_for("document.readyState == 'complete' && document.forms.length == 2")


def check_scripts_on(driver, port):
    page = driver.browser
    # Suggestions ignore case and accents and come in Czech order (Č before CH).
    driver.type_into("odkud", "c")
    assert driver.suggestions("odkud") == ["Čermná", "Chříč"], driver.suggestions("odkud")
    page.evaluate("document.getElementById('odkud').value = ''")

    # Defaults: 3 transfers, 5 connections, the current time.
    defaults = json.loads(page.evaluate("""JSON.stringify(['odjezd', 'prestupy', 'spojeni'].map(
        name => document.getElementById(name).value))"""))
    now = time.localtime()
    assert defaults[1:] == ["3", "5"], defaults
    assert abs(minutes(defaults[0]) - (now.tm_hour * 60 + now.tm_min)) % 1440 in (0, 1, 1439), defaults

    # A partial name, its suggestion picked with the mouse; another with the keyboard.
    driver.type_into("odkud", "kavol NADR")
    assert driver.suggestions("odkud") == ["Kavolsek, nádraží"], driver.suggestions("odkud")
    driver.click("#odkud-napoveda li")
    driver.type_into("kam", "zdar")
    assert driver.suggestions("kam") == ["Žďárec"], driver.suggestions("kam")
    driver.key("ArrowDown", 40)
    driver.key("Enter", 13)
    picked = json.loads(page.evaluate("""JSON.stringify([document.getElementById('odkud').value,
        document.getElementById('kam').value, document.getElementById('vysledky').hidden])"""))
    assert picked == ["Kavolsek, nádraží", "Žďárec", True], picked  # Enter picked, not submitted

    driver.set_field("odjezd", "7:30")
    fields = {"odkud": "Kavolsek, nádraží", "odjezd": "7:30", "kam": "Žďárec", "prestupy": "3",
              "pres": "", "spojeni": "5"}
    shown = driver.submit_and_read()
    expected = expected_rows(port, fields)
    print("table:", shown)
    assert len(expected) == 5, expected
    check_table(shown, expected)

    # Later connections: asked from one minute after the last departure shown, added below.
    last = shown[-1]["odjezd"][0]
    driver.click("#dalsi")
    later = driver.read_table(len(shown))
    start = minutes(last) + 1
    expected_later = expected_rows(port, dict(fields, odjezd=f"{start // 60}:{start % 60:02d}"))
    assert expected_later, "the sample has later connections"
    check_table(later, expected + expected_later)

    # A station the server does not know: its <Chyba> beside the form, the old table gone.
    driver.set_field("kam", "Nikde")
    driver.click("#hledani input[type=submit]")
    error = driver.wait("""(() => { const m = document.getElementById('zprava');
        return !m.hidden && m.textContent; })()""")
    answer = fetch(port, "/NajdiSpojeni?odkud=Kavolsek%2C+n%E1dra%9E%ED&kam=Nikde")[1]
    assert answer.decode("cp1250") == f"<Chyba>{error}</Chyba>\r\n", (answer, error)
    assert error == 'Parametr kam "Nikde" neodpovida zadne stanici!', error
    assert driver.browser.evaluate("document.getElementById('vysledky').hidden"), "stale table"
    # A transfer count that is not a number is stopped before it is sent.
    driver.set_field("kam", "Žďárec")
    driver.set_field("prestupy", "")
    driver.click("#hledani input[type=submit]")
    error = driver.wait("""(() => { const m = document.getElementById('zprava');
        return m.textContent.startsWith('Přestupy') && m.textContent; })()""")
    print("messages shown:", error)

    # After the last run of the day the next connections leave the next day.
    driver.set_field("prestupy", "0")
    driver.set_field("odjezd", "23:30")
    driver.set_field("spojeni", "2")
    shown = driver.submit_and_read()
    late = expected_rows(port, dict(fields, odjezd="23:30", prestupy="0", spojeni="2"))
    check_table(shown, late, marks=[("+1 den", "+1 den")] * len(late))


def check_midnight(driver):
    """A connection that passes midnight: marks follow the order of the times, whether the
    timetable writes 24:10 or 0:20."""
    driver.type_into("odkud", "ZASTAVKA")
    assert driver.suggestions("odkud") == ["Zastávka Cihelna", "Zastávka Čáslav", "zastávka dvůr",
                                           "Zastávka Hora", "Zastávka Chlum"], driver.suggestions("odkud")
    driver.browser.evaluate("document.getElementById('odkud').value = ''")
    # Typed in full but for case and not picked: the exact name is sent.
    driver.type_into("odkud", "ALFA")
    assert driver.suggestions("odkud") == ["Alfa"], driver.suggestions("odkud")
    driver.key("Escape", 27)
    driver.type_into("kam", "delta & SP")
    assert driver.suggestions("kam") == ["Delta & spol."], driver.suggestions("kam")
    driver.click("#kam-napoveda li")
    driver.set_field("odjezd", "23:45")
    shown = driver.submit_and_read()
    print("midnight:", shown)
    assert len(shown) == 1, shown
    row = shown[0]
    assert row["odjezd"] == ["23:50", ""] and row["prijezd"] == ["0:40", "+1 den"], row
    assert row["doba"] == "50 min" and row["prestupy"] == "1 přestup", row
    assert [r["line"] for r in row["rides"]] == ["N1", "N2"], row
    assert row["rides"][0]["alight"] == ["0:10", "+1 den", "Beta"], row
    assert row["rides"][1]["board"] == ["0:20", "+1 den", "Beta"], row
    assert row["rides"][0]["notes"] == ["Noční spoj."], row


def check_scripts_off(browser, port, base):
    open_tab(browser, base, scripts=False)
    assert browser.evaluate("document.querySelector('.napoveda') === null"), "scripts ran"
    values = json.loads(browser.evaluate("""JSON.stringify([...document.forms[0].elements]
        .filter(e => e.name).map(e => [e.name, e.value]))"""))
    assert [name for name, _ in values] == ["odkud", "odjezd", "kam", "prestupy", "pres", "spojeni"]
    assert dict(values)["prestupy"] == "3" and dict(values)["spojeni"] == "5", values
    browser.evaluate("""(() => { const form = document.forms[0];
        form.odkud.value = 'Kavolsek, nádraží'; form.kam.value = 'Žďárec';
        form.odjezd.value = '7:30'; return true; })()""")
    PageDriver(browser).click("#hledani input[type=submit]")
    found = json.loads(browser.wait_for("""location.pathname == '/NajdiSpojeni' &&
        document.readyState == 'complete' && JSON.stringify({
            search: location.search, root: xmlRoot().nodeName,
            count: xmlRoot().getElementsByTagName('Spoj').length})"""))
    print("scripts off:", found)
    assert found["search"] == ("?odkud=Kavolsek%2C+n%E1dra%9E%ED&odjezd=7%3A30&kam=%8E%EF%E1rec"
                               "&prestupy=3&pres=&spojeni=5"), found
    assert found["root"] == "Spojeni" and found["count"] == 5, found


def main():
    console, sample, page_file = (os.path.abspath(arg) for arg in sys.argv[1:4])
    with open(page_file, "rb") as source:
        page = source.read()
    # The page declares its charset and is Windows-1250 throughout.
    assert b'<meta charset="windows-1250">' in page
    page.decode("cp1250")
    assert "Přejeme pěkný den".encode("cp1250") in page
    # The sample's page, a link to this one, reads the same.
    with open(os.path.join(sample, "Kavolsek.html"), "rb") as copy:
        assert copy.read() == page, "sample/Kavolsek.html differs from the page"

    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    if not chromium:
        print("chromium is not installed: skipped")
        return SKIP

    with tempfile.TemporaryDirectory() as folder:
        servers = []
        for name, timetable in (("sample", None), ("midnight", MIDNIGHT_TIMETABLE)):
            where = os.path.join(folder, name)
            os.mkdir(where)
            if timetable is None:
                shutil.copy(os.path.join(sample, "Kavolsek.xml"), where)
            else:
                with open(os.path.join(where, "Kavolsek.xml"), "wb") as out:
                    out.write(timetable)
            shutil.copy(page_file, os.path.join(where, "Kavolsek.html"))
            with open(os.path.join(where, "Kavolsek.ini"), "wb") as ini:
                ini.write(b"0 Kavolsek.xml")
            servers.append(start_server(console, where))
        (server, port), (night_server, night_port) = servers
        browser = Browser(chromium, os.path.join(folder, "profile"))
        try:
            # The page goes out as it is in the file, then the CR LF that ends every answer.
            header, body = fetch(port, "/")
            assert header == (b"HTTP/1.0 200 OK\r\nContent-type: text/html\r\nContent-Length: " +
                              str(len(page) + 2).encode()), header
            assert body == page + b"\r\n", "the page was not sent byte for byte"

            base = f"http://127.0.0.1:{port}/"
            driver = PageDriver(browser)
            open_tab(browser, base)
            check_scripts_on(driver, port)
            open_tab(browser, f"http://127.0.0.1:{night_port}/")
            check_midnight(driver)
            check_scripts_off(browser, port, base)
        finally:
            browser.close()
            for process, _ in servers:
                process.send_signal(signal.SIGTERM)
                process.communicate(timeout=10)
        assert server.returncode == 0 and night_server.returncode == 0
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
