#!/usr/bin/env python3
"""The operator page (Kavolsek.html in the server's folder) in a real browser: the server sends
it byte for byte; with scripts on, station names are suggested as the user types, the search
is shown as a table that matches the XML answer, an unknown station is named at its field with
the closest names, earlier and later connections are added, times on a later day are marked,
the query lives in the page's address, and a running search shows itself; at 1280x800 and
390x844 the keyboard alone fills the form, picks a suggestion and searches, and on the phone
no station name is broken inside a word and nothing sticks out sideways; with scripts off, the
plain form sends the same GET as the built-in page.

Usage: page_test.py <kavolsek-console> <folder with Kavolsek.xml> <page file> [picture folder]
With a picture folder (or KAVOLSEK_PAGE_SHOTS) every state is saved there as PNG at both sizes.
Exits 77 (skipped) when no chromium is installed."""

import base64
import datetime
import json
import os
import re
import shutil
import signal
import socket
import sys
import tempfile
import time
import zoneinfo

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser_test import SKIP, TIMEOUT, Browser, start_server  # noqa: E402

# Runs that pass midnight: N1 reaches Beta at 0:10 after leaving at 23:50; N2 leaves Beta at
# 0:20. L serves stations whose Czech order (CH after H, Č after C) differs from a plain sort.
# Q and S carry long names, as a phone shows them, with a change past midnight.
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
  <Linka cislo="Q 1">
    <Stanice odjezd="23:40">Times Sq-42 St</Stanice>
    <Stanice prijezd="23:52" odjezd="23:53">Beach 67 St</Stanice>
    <Stanice prijezd="0:05">Brooklyn Bridge-City Hall/Chambers St</Stanice>
  </Linka>
  <Linka cislo="Q 2">
    <Stanice odjezd="6:00">Times Sq-42 St</Stanice>
    <Stanice prijezd="6:12" odjezd="6:13">Beach 67 St</Stanice>
    <Stanice prijezd="6:25">Brooklyn Bridge-City Hall/Chambers St</Stanice>
  </Linka>
  <Linka cislo="S 1">
    <Poznamka>Jede jen v noci z pátku na sobotu.</Poznamka>
    <Stanice odjezd="0:15">Brooklyn Bridge-City Hall/Chambers St</Stanice>
    <Stanice prijezd="0:40">Nejvzdálenější Průmyslová zóna, Severozápadní brána</Stanice>
  </Linka>
  <Linka cislo="S 2">
    <Stanice odjezd="6:30">Brooklyn Bridge-City Hall/Chambers St</Stanice>
    <Stanice prijezd="6:55">Nejvzdálenější Průmyslová zóna, Severozápadní brána</Stanice>
  </Linka>
</JizdniRady>
""".encode("cp1250")


def dated_feed(first, last):
    """A small GTFS feed (files by name) for the days `first` to `last` (dates) in Prague: Alfa to
    Gama at 7:00 on working days and at 9:00 at weekends, and at 23:30 every day."""
    days = f"{first:%Y%m%d},{last:%Y%m%d}"
    return {
        "agency.txt": "agency_name,agency_url,agency_timezone\nKavolsek,http://127.0.0.1/,Europe/Prague\n",
        "stops.txt": "stop_id,stop_name,stop_lat,stop_lon\nA,Alfa,50.0,14.0\nB,Beta,50.1,14.0\nC,Gama,50.2,14.0\n",
        "routes.txt": "route_id,route_short_name,route_long_name,route_type\nR,7,,3\n",
        "trips.txt": "route_id,service_id,trip_id,trip_headsign\nR,WD,W7,Gama\nR,WE,E9,Gama\nR,ALL,N23,Gama\n",
        "stop_times.txt": "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n"
                          "W7,07:00:00,07:00:00,A,1\nW7,07:20:00,07:21:00,B,2\nW7,07:40:00,07:40:00,C,3\n"
                          "E9,09:00:00,09:00:00,A,1\nE9,09:20:00,09:21:00,B,2\nE9,09:40:00,09:40:00,C,3\n"
                          "N23,23:30:00,23:30:00,A,1\nN23,23:50:00,23:51:00,B,2\nN23,24:10:00,24:10:00,C,3\n",
        "calendar.txt": "service_id,monday,tuesday,wednesday,thursday,friday,saturday,sunday,start_date,end_date\n"
                        f"WD,1,1,1,1,1,0,0,{days}\nWE,0,0,0,0,0,1,1,{days}\nALL,1,1,1,1,1,1,1,{days}\n",
    }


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
    """One tab of the browser; `shots` is the folder for pictures (None: no pictures) and
    `size` the label of the window's size in their names."""

    def __init__(self, browser, shots=None, size="default"):
        self.browser = browser
        self.shots = shots
        self.size = size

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

    def press(self, name, code, text=None, modifiers=0):
        """A key pressed and let go; `text` is what it types (Enter types a carriage return)."""
        event = {"key": name, "code": name if len(name) > 1 else "", "windowsVirtualKeyCode": code,
                 "modifiers": modifiers}
        down = dict(event, type="keyDown" if text else "rawKeyDown")
        if text:
            down["text"] = down["unmodifiedText"] = text
        self.browser.call("Input.dispatchKeyEvent", down)
        self.browser.call("Input.dispatchKeyEvent", dict(event, type="keyUp"))

    def tab(self, back=False):
        self.press("Tab", 9, modifiers=8 if back else 0)
        return self.focused()

    def enter(self):
        self.press("Enter", 13, "\r")

    def type_keys(self, text):
        """Types `text` key by key, as a keyboard does."""
        for ch in text:
            self.press(ch, ord(ch.upper()) if ch.isascii() and ch.isalnum() else 0, ch)

    def focused(self):
        return self.browser.evaluate("""(() => { const node = document.activeElement;
            return node === document.body || !node ? 'BODY' : node.id || node.tagName; })()""")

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

    def state(self, expression):
        return json.loads(self.browser.evaluate(f"JSON.stringify({expression})"))

    def hold_searches(self):
        """Requests for connections wait until release_searches(); counted in gate.count."""
        self.browser.evaluate("""(() => {
            const original = window.fetch.bind(window);
            window.gate = { count: 0, waiting: [], original };
            window.fetch = (url, options) => {
                if (!String(url).startsWith('NajdiSpojeni')) return original(url, options);
                ++window.gate.count;
                return new Promise(resolve => window.gate.waiting.push(
                    () => resolve(original(url, options)))); };
            return true; })()""")

    def release_searches(self):
        """Lets the held requests go, and the next ones go at once."""
        self.browser.evaluate("window.fetch = window.gate.original; window.gate.waiting.forEach(go => go())")

    def shot(self, name):
        if not self.shots:
            return
        data = self.browser.call("Page.captureScreenshot",
                                 {"format": "png", "captureBeyondViewport": True})["data"]
        path = os.path.join(self.shots, f"page-{self.size}-{name}.png")
        with open(path, "wb") as out:
            out.write(base64.b64decode(data))
        print("picture:", path)


def open_tab(browser, url, scripts=True, size=None):
    target = browser.call("Target.createTarget", {"url": "about:blank"}, session=False)["targetId"]
    browser.session = browser.call("Target.attachToTarget",
                                   {"targetId": target, "flatten": True}, session=False)["sessionId"]
    if not scripts:
        browser.call("Emulation.setScriptExecutionDisabled", {"value": True})
    if size:
        set_size(browser, size)
    browser.call("Page.navigate", {"url": url})
    browser.wait_for("document.readyState == 'complete' && document.forms.length == 2")


def set_size(browser, size):
    """A desktop window, or below 600 pixels a phone (its viewport follows the page's meta tag)."""
    width, height = size
    browser.call("Emulation.setDeviceMetricsOverride", {"width": width, "height": height,
                                                        "deviceScaleFactor": 1, "mobile": width < 600})


def contrast(first, second):
    """The contrast ratio of two CSS colours given as rgb()/rgba() texts."""
    def luminance(color):
        channels = [int(v) / 255 for v in re.findall(r"[\d.]+", color)[:3]]
        linear = [c / 12.92 if c <= 0.03928 else ((c + 0.055) / 1.055) ** 2.4 for c in channels]
        return 0.2126 * linear[0] + 0.7152 * linear[1] + 0.0722 * linear[2]
    lighter, darker = sorted((luminance(first), luminance(second)), reverse=True)
    return (lighter + 0.05) / (darker + 0.05)


# What is wrong with the layout: anything past the window's sides, a word of a station name on
# two lines or out of its place, a short name wrapped, a day mark touching its station's name.
LAYOUT_PROBLEMS = r"""(() => {
    const width = document.documentElement.clientWidth;
    const problems = [];
    const where = node => node.tagName.toLowerCase() + (node.id ? '#' + node.id : '') +
        (typeof node.className === 'string' && node.className ? '.' + node.className.replace(/ /g, '.') : '');
    if (document.documentElement.scrollWidth > width)
        problems.push('the page scrolls sideways: ' + document.documentElement.scrollWidth + ' > ' + width);
    for (const node of document.body.querySelectorAll('*')) {
        const r = node.getBoundingClientRect();
        if (r.width > 0 && (r.right > width + 0.5 || r.left < -0.5))
            problems.push('past the side: ' + where(node) + ' ' + Math.round(r.left) + '..' + Math.round(r.right));
    }
    const lines = range => new Set([...range.getClientRects()].filter(r => r.width > 0)
        .map(r => Math.round(r.bottom))).size;
    for (const name of document.querySelectorAll('tbody.spoj .stanice, #nadpis, .chyba-pole button')) {
        const text = name.firstChild;
        if (!text || text.nodeType !== Node.TEXT_NODE) continue;
        const box = (name.closest('li.jizda') || name).getBoundingClientRect();
        for (const m of text.data.matchAll(/[\p{L}\p{N}]+/gu)) {
            const range = document.createRange();
            range.setStart(text, m.index);
            range.setEnd(text, m.index + m[0].length);
            if (lines(range) > 1) problems.push('word broken: ' + m[0] + ' in ' + text.data);
            if ([...range.getClientRects()].some(r => r.right > box.right + 0.5 || r.left < box.left - 0.5))
                problems.push('word out of its place: ' + m[0] + ' in ' + text.data);
        }
        const whole = document.createRange();
        whole.selectNodeContents(name);
        if (text.data.length <= 16 && lines(whole) > 1) problems.push('short name wrapped: ' + text.data);
    }
    for (const mark of document.querySelectorAll('.jizda .den')) {
        const part = mark.closest('.usek');
        if (!part || !mark.getBoundingClientRect().width) continue;
        const gap = part.querySelector('.stanice').getBoundingClientRect().left - mark.getBoundingClientRect().right;
        if (gap < 4) problems.push('day mark touches ' + part.querySelector('.stanice').textContent);
    }
    return JSON.stringify(problems);
})()"""


def check_layout(driver, what):
    problems = json.loads(driver.browser.evaluate(LAYOUT_PROBLEMS))
    assert not problems, (driver.size, what, problems)


def check_scripts_on(driver, port):
    page = driver.browser
    # Suggestions ignore case and accents and come in Czech order (Č before CH).
    driver.type_into("odkud", "c")
    assert driver.suggestions("odkud") == ["Čermná", "Chříč"], driver.suggestions("odkud")
    page.evaluate("document.getElementById('odkud').value = ''")

    # A timetable file runs every day alike: no date to choose, no range to tell.
    assert driver.state("[!!document.getElementById('datum'), platnost.hidden]") == [False, True]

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
    # With nothing highlighted, ArrowUp goes to the last suggestion and ArrowDown to the first.
    driver.type_into("pres", "k")
    shown = driver.suggestions("pres")
    assert len(shown) >= 3, shown
    driver.key("ArrowUp", 38)
    assert driver.state("pres.getAttribute('aria-activedescendant')") == "pres-napoveda-%d" % (len(shown) - 1)
    driver.key("Escape", 27)
    driver.key("ArrowDown", 40)
    assert driver.state("pres.getAttribute('aria-activedescendant')") == "pres-napoveda-0"
    driver.key("Escape", 27)
    driver.set_field("pres", "")

    # The swap button exchanges the stations (twice: back again); "Teď" sets the current time.
    driver.click("#prohodit")
    assert driver.state("[odkud.value, kam.value]") == ["Žďárec", "Kavolsek, nádraží"]
    driver.click("#prohodit")
    assert driver.state("[odkud.value, kam.value]") == ["Kavolsek, nádraží", "Žďárec"]
    driver.set_field("odjezd", "7:30")
    driver.click("#ted")
    now = time.localtime()
    shown_now = driver.state("odjezd.value")
    assert abs(minutes(shown_now) - (now.tm_hour * 60 + now.tm_min)) % 1440 in (0, 1, 1439), shown_now

    driver.set_field("odjezd", "7:30")
    fields = {"odkud": "Kavolsek, nádraží", "odjezd": "7:30", "kam": "Žďárec", "prestupy": "3",
              "pres": "", "spojeni": "5"}
    shown = driver.submit_and_read()
    expected = expected_rows(port, fields)
    print("table:", shown)
    assert len(expected) == 5, expected
    check_table(shown, expected)
    # The query is the page's address, in the order of the form.
    query = "?odkud=Kavolsek%2C+n%E1dra%9E%ED&kam=%8E%EF%E1rec&odjezd=7%3A30&prestupy=3&spojeni=5"
    assert driver.state("location.search") == query, driver.state("location.search")
    assert driver.state("document.getElementById('nadpis').textContent") == "Kavolsek, nádraží → Žďárec"

    # Earlier connections: those leaving before the first one shown, as many as asked for,
    # added above it; what a search from midnight lists before it.
    first = minutes(shown[0]["odjezd"][0])
    from_midnight = expected_rows(port, dict(fields, odjezd="0:00", spojeni="50"))
    expected_earlier = [rides for rides in from_midnight if minutes(rides[0]["board"][0]) < first][-5:]
    assert expected_earlier, "the sample has earlier connections"
    driver.click("#drive")
    earlier = driver.read_table(len(shown))
    check_table(earlier, expected_earlier + expected)
    # Later connections: asked from one minute after the last departure shown, added below.
    last = shown[-1]["odjezd"][0]
    driver.click("#dalsi")
    later = driver.read_table(len(earlier))
    start = minutes(last) + 1
    expected_later = expected_rows(port, dict(fields, odjezd=f"{start // 60}:{start % 60:02d}"))
    assert expected_later, "the sample has later connections"
    check_table(later, expected_earlier + expected + expected_later)
    assert driver.state("location.search") == query, "more rows are the same search"

    # A slow answer: the button waits, the old table and its heading are gone, a second press
    # sends nothing; the answer brings its own heading.
    driver.hold_searches()
    driver.set_field("odjezd", "8:30")
    driver.click("#hledat")
    driver.wait("window.gate.count == 1")
    running = driver.state("""{button: hledat.getAttribute('aria-disabled'), text: stav.textContent,
        spinner: stav.classList.contains('hleda'), table: document.getElementById('vysledky').hidden}""")
    assert running == {"button": "true", "text": "Hledám…", "spinner": True, "table": True}, running
    driver.click("#hledat")  # a search's request is made within the click's handling
    assert driver.state("window.gate.count") == 1, "a second search was sent while one ran"
    driver.release_searches()
    at_830 = driver.read_table()
    check_table(at_830, expected_rows(port, dict(fields, odjezd="8:30")))
    done = driver.state("""[hledat.hasAttribute('aria-disabled'), stav.textContent,
        document.getElementById('nadpis').textContent]""")
    assert done == [False, "Nalezeno 5 spojení.", "Kavolsek, nádraží → Žďárec"], done

    # Back and Forward go between the searches, and back to the empty page.
    def after_move(move, odjezd):
        page.evaluate(f"history.{move}()")
        driver.wait(f"odjezd.value == '{odjezd}' && hledat.getAttribute('aria-disabled') != 'true'")
        return driver.read_table()
    check_table(after_move("back", "7:30"), expected)
    check_table(after_move("forward", "8:30"), expected_rows(port, dict(fields, odjezd="8:30")))
    page.evaluate("history.go(-2)")
    driver.wait("location.search == '' && document.getElementById('vysledky').hidden && odkud.value == ''")

    # A link to a search opens with its table, whether written by the page or typed in UTF-8.
    base = driver.state("location.href")
    for link in (query, "?odkud=Kavolsek,%20n%C3%A1dra%C5%BE%C3%AD&kam=%C5%BD%C4%8F%C3%A1rec&odjezd=7:30"):
        open_tab(page, base + link)
        check_table(driver.read_table(), expected)
        assert driver.state("[odkud.value, kam.value, odjezd.value]") == ["Kavolsek, nádraží", "Žďárec", "7:30"]

    # A station the server does not know: a message at its field, with the closest names; the
    # raw answer is not shown; a choice searches again.
    driver.set_field("kam", "Zdarek")
    driver.click("#hledat")
    unknown = json.loads(driver.wait("""(() => { const box = document.getElementById('kam-chyba');
        return box && JSON.stringify({invalid: kam.getAttribute('aria-invalid'),
            described: kam.getAttribute('aria-describedby'), text: box.textContent,
            choices: [...box.querySelectorAll('button')].map(b => b.textContent),
            general: zprava.hidden, table: document.getElementById('vysledky').hidden,
            page: document.body.innerText}); })()"""))
    print("unknown station:", {k: v for k, v in unknown.items() if k != "page"})
    assert unknown["invalid"] == "true" and unknown["described"] == "kam-chyba", unknown
    assert unknown["text"].startswith("Stanice „Zdarek“ v jízdním řádu není.Mysleli jste… "), unknown
    assert unknown["choices"][0] == "Žďárec", unknown
    assert unknown["general"] and unknown["table"], unknown
    assert "neodpovida" not in unknown["page"], unknown["page"]
    driver.click("#kam-chyba button")
    check_table(driver.read_table(), expected)
    assert driver.state("[kam.value, kam.hasAttribute('aria-invalid'), !!document.getElementById('kam-chyba')]") \
        == ["Žďárec", False, False]

    # A transfer count that is not a number is stopped before it is sent.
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
    # Nothing leaves Alfa earlier that day: the button goes, a note says so and takes the focus.
    driver.click("#drive")
    driver.wait("drive.hidden")
    assert driver.state("[document.getElementById('drive-stav').textContent, document.activeElement.id,"
                        " document.querySelectorAll('tbody.spoj').length]") \
        == ["Dřívější spojení už nebyla nalezena.", "drive-stav", 1]


def check_keyboard(browser, port, size, shots):
    """The keyboard alone, in a window of `size`: through the form in reading order, a
    suggestion taken with Enter, the search, later connections, an unknown station and its
    closest name; the layout checked at every step."""
    base = f"http://127.0.0.1:{port}/"
    open_tab(browser, base, size=size)
    driver = PageDriver(browser, shots, "x".join(map(str, size)))
    driver.shot("form")
    order = [driver.tab()]
    # The only suggestion is taken with Enter, without searching yet.
    driver.type_keys("times sq")
    assert driver.suggestions("odkud") == ["Times Sq-42 St"], driver.suggestions("odkud")
    driver.enter()
    assert driver.state("[odkud.value, document.getElementById('vysledky').hidden]") == ["Times Sq-42 St", True]
    order += [driver.tab(), driver.tab()]
    # A suggestion highlighted with the arrow key: announced, and marked by more than a tint.
    driver.type_keys("nejvz")
    far = "Nejvzdálenější Průmyslová zóna, Severozápadní brána"
    assert driver.suggestions("kam") == [far], driver.suggestions("kam")
    driver.press("ArrowDown", 40)
    marked = driver.state("""(() => { const item = document.querySelector('#kam-napoveda li');
        const style = getComputedStyle(item), list = getComputedStyle(item.parentNode);
        return {active: kam.getAttribute('aria-activedescendant'), id: item.id,
                selected: item.getAttribute('aria-selected'), back: style.backgroundColor,
                ink: style.color, listBack: list.backgroundColor,
                edge: getComputedStyle(pres).borderTopColor}; })()""")
    assert marked["active"] == marked["id"] and marked["selected"] == "true", marked
    assert contrast(marked["back"], marked["listBack"]) >= 3, marked
    assert contrast(marked["ink"], marked["back"]) >= 4.5, marked
    assert contrast(marked["edge"], "rgb(255, 255, 255)") >= 3, marked
    driver.shot("suggestions")
    check_layout(driver, "suggestions open")
    driver.enter()
    assert driver.state("kam.value") == far
    order.append(driver.tab())
    order.append(driver.tab())
    driver.type_keys("23:30")  # the field's text was selected when the focus came in
    order += [driver.tab() for _ in range(4)]
    assert order == ["odkud", "prohodit", "kam", "pres", "odjezd", "ted", "prestupy", "spojeni",
                     "hledat"], order
    driver.enter()
    shown = driver.read_table()
    expected = expected_rows(port, {"odkud": "Times Sq-42 St", "kam": far, "odjezd": "23:30",
                                    "prestupy": "3", "pres": "", "spojeni": "5"})
    check_table(shown, expected, marks=[("", "+1 den"), ("+1 den", "+1 den")])
    assert driver.state("document.getElementById('nadpis').textContent") == "Times Sq-42 St → " + far
    if size[0] < 600:
        # On a phone the answer begins below the form: the rider is taken to it.
        assert driver.focused() == "nadpis", driver.focused()
        assert driver.state("document.querySelector('tbody.spoj').getBoundingClientRect().top < innerHeight")
    driver.shot("results")
    check_layout(driver, "results")

    # Later connections from the keyboard; the focus stays on the page's controls.
    for _ in range(40):
        if driver.tab() == "dalsi":
            break
    assert driver.focused() == "dalsi", driver.focused()
    driver.enter()
    driver.wait("document.querySelectorAll('tbody.spoj').length > 2 || !nic.hidden")
    assert driver.focused() in ("dalsi", "nic"), driver.focused()
    driver.shot("later")
    check_layout(driver, "later connections")
    # Earlier ones, back up the page: the run at 6:00 of the day asked for comes above 23:40.
    for _ in range(40):
        if driver.tab(back=True) == "drive":
            break
    rows = driver.state("document.querySelectorAll('tbody.spoj').length")
    driver.enter()
    driver.wait(f"document.querySelectorAll('tbody.spoj').length > {rows} || drive.hidden")
    assert driver.focused() in ("drive", "drive-stav"), driver.focused()
    assert driver.read_table()[0]["odjezd"] == ["6:00", ""]
    driver.shot("earlier")
    check_layout(driver, "earlier connections")

    # A running search, started with Enter on the button: a second Enter sends nothing.
    driver.hold_searches()
    browser.evaluate("hledat.focus()")
    driver.enter()
    driver.wait("window.gate.count == 1")
    driver.enter()
    driver.shot("searching")
    assert driver.state("[window.gate.count, hledat.getAttribute('aria-disabled'), stav.textContent]") \
        == [1, "true", "Hledám…"]
    driver.release_searches()
    driver.read_table()

    # A misspelt station: Enter searches, the message comes to the field with the focus, and
    # Tab then Enter take the closest name and search again.
    browser.evaluate("odkud.value = ''; odkud.focus()")
    driver.type_keys("Brookyln Bridge")
    driver.enter()
    driver.wait("!!document.getElementById('odkud-chyba')")
    assert driver.focused() == "odkud", driver.focused()
    bridge = "Brooklyn Bridge-City Hall/Chambers St"
    assert driver.state("[...document.querySelectorAll('#odkud-chyba button')].map(b => b.textContent)")[0] == bridge
    driver.shot("unknown-station")
    check_layout(driver, "unknown station")
    driver.tab()
    assert driver.state("document.activeElement.textContent") == bridge
    driver.enter()
    driver.wait(f"document.getElementById('nadpis').textContent.startsWith({json.dumps(bridge)}) &&"
                " !document.getElementById('vysledky').hidden")
    assert driver.state("odkud.value") == bridge
    check_layout(driver, "after the closest name")


# What a page without scripts shows: its heading, its text, and each connection's row as
# departure, arrival and the rides' lines, boarding and alighting (time, station).
READ_HTML_ANSWER = """JSON.stringify({
    xml: !!document.getElementById('webkit-xml-viewer-source-xml') || document.documentElement.nodeName !== 'HTML',
    title: document.title, heading: document.querySelector('h1') ? document.querySelector('h1').textContent : '',
    text: document.body.innerText, back: [...document.querySelectorAll('a')].map(a => a.textContent),
    rows: [...document.querySelectorAll('tbody tr')].map(row => ({
        times: [...row.querySelectorAll('td.cas > time')].map(t => t.textContent),
        rides: [...row.querySelectorAll('li')].map(li => ({
            line: li.querySelector('.linka').textContent,
            times: [...li.querySelectorAll('time')].map(t => t.textContent),
            text: li.textContent}))})),
    stations: [...document.querySelectorAll('ul.stanice li')].map(li => li.textContent)})"""


def check_dates(browser, port, today, first, last, shots, sizes):
    """A timetable with dates: the page tells the days it covers and offers only those in a date
    field, today by default; the date goes with the search and into the page's address, a later
    connection past midnight asks for the next date, and a link with a date opens on it."""
    base = f"http://127.0.0.1:{port}/"
    open_tab(browser, base, size=sizes[0])
    driver = PageDriver(browser)
    field = json.loads(driver.wait("(() => { const f = document.getElementById('datum'); return f && JSON.stringify("
                                   "{type: f.type, min: f.min, max: f.max, value: f.value, label: f.labels[0].textContent,"
                                   " validity: platnost.hidden ? '' : platnost.textContent}); })()"))
    print("date field:", field)
    czech = lambda day: f"{day.day}. {day.month}. {day.year}"  # noqa: E731
    assert field["type"] == "date" and field["label"] == "Datum", field
    assert (field["min"], field["max"]) == (first.isoformat(), last.isoformat()), field
    assert field["value"] in {d.isoformat() for d in today}, (field, today)
    assert field["validity"].startswith(f"Jízdní řád platí od {czech(first)} do {czech(last)}."), field
    order = json.loads(driver.browser.evaluate("JSON.stringify([...document.forms[0].elements]"
                                               ".filter(e => e.name).map(e => e.name))"))
    assert order == ["odkud", "kam", "pres", "datum", "odjezd", "prestupy", "spojeni"], order
    for size in sizes:
        set_size(browser, size)
        PageDriver(browser, shots, "x".join(map(str, size))).shot("date-field")
        check_layout(driver, "date field")
    set_size(browser, sizes[0])

    # A Saturday and a working day of the range: each date its own trips, in the address too.
    saturday = first + datetime.timedelta(days=(5 - first.weekday()) % 7)
    monday = saturday + datetime.timedelta(days=2)
    driver.set_field("odkud", "Alfa")
    driver.set_field("kam", "Gama")
    for day, trip in ((saturday, "9:00"), (monday, "7:00")):
        driver.set_field("datum", day.isoformat())
        driver.set_field("odjezd", "6:00")
        driver.set_field("spojeni", "2")
        shown = driver.submit_and_read()
        print("on", day, shown)
        assert [row["odjezd"] for row in shown] == [[trip, ""], ["23:30", ""]], shown
        assert shown[1]["prijezd"] == ["0:10", "+1 den"], shown
        assert driver.state("location.search") == \
            f"?odkud=Alfa&kam=Gama&datum={day.isoformat()}&odjezd=6%3A00&prestupy=3&spojeni=2"
        weekday = "so" if day == saturday else "po"
        assert driver.state("nadpis.textContent") == f"Alfa → Gama, {weekday} {czech(day)}"
    for size in sizes:
        set_size(browser, size)
        PageDriver(browser, shots, "x".join(map(str, size))).shot("date-results")
        check_layout(driver, "results of a date")
    set_size(browser, sizes[0])

    # Later connections go on into the next date: Tuesday's 7:00 after Monday's 23:30.
    driver.click("#dalsi")
    later = driver.read_table(2)
    assert [row["odjezd"] for row in later[2:4]] == [["7:00", "+1 den"], ["23:30", "+1 den"]], later

    # Back to the Saturday: its date comes back into the field.
    driver.browser.evaluate("history.back()")
    driver.wait(f"datum.value == '{saturday.isoformat()}' && hledat.getAttribute('aria-disabled') != 'true'")
    assert driver.read_table()[0]["odjezd"] == ["9:00", ""]

    # A link with a date opens on it; a date outside the range is stopped before it is sent.
    open_tab(browser, base + f"?odkud=Alfa&kam=Gama&datum={saturday.isoformat()}&odjezd=6%3A00")
    assert driver.read_table()[0]["odjezd"] == ["9:00", ""]
    assert driver.state("datum.value") == saturday.isoformat()
    driver.set_field("datum", (last + datetime.timedelta(days=1)).isoformat())
    driver.click("#hledat")
    message = driver.wait("zprava.hidden ? '' : zprava.textContent")
    assert message == f"Datum zadejte od {czech(first)} do {czech(last)}.", message
    # "Teď" sets today's date where the timetable runs, and its time.
    driver.click("#ted")
    assert driver.state("datum.value") in {d.isoformat() for d in today}


def check_expired(browser, port, first, last):
    """A timetable whose days have all passed: the top of the page says so, and the date field
    offers its last day."""
    open_tab(browser, f"http://127.0.0.1:{port}/")
    driver = PageDriver(browser)
    shown = json.loads(driver.wait("(() => { const f = document.getElementById('datum'); return f && JSON.stringify("
                                   "{value: f.value, validity: platnost.textContent, "
                                   "warned: platnost.classList.contains('varovani')}); })()"))
    czech = lambda day: f"{day.day}. {day.month}. {day.year}"  # noqa: E731
    assert shown["value"] == last.isoformat(), shown
    assert shown["warned"], shown
    assert shown["validity"].startswith(f"Pozor: dnes jízdní řád neplatí, platí od {czech(first)} do {czech(last)}."), shown
    check_layout(driver, "expired timetable")


def check_scripts_off(browser, port, base, shots, sizes):
    """The plain form sends the same GET as the built-in page, to the readable HTML answers."""
    open_tab(browser, base, scripts=False)
    for size in sizes:
        set_size(browser, size)
        PageDriver(browser, shots, "x".join(map(str, size))).shot("scripts-off")
    assert browser.evaluate("document.querySelector('.napoveda') === null"), "scripts ran"
    values = json.loads(browser.evaluate("""JSON.stringify([...document.forms[0].elements]
        .filter(e => e.name).map(e => [e.name, e.value]))"""))
    # The date field too, empty: the server then takes today (a timetable file ignores it).
    assert [name for name, _ in values] == ["odkud", "kam", "pres", "datum", "odjezd", "prestupy", "spojeni"]
    assert dict(values)["datum"] == "", values
    assert dict(values)["prestupy"] == "3" and dict(values)["spojeni"] == "5", values

    def submit(odkud, kam, odjezd):
        set_size(browser, sizes[0])
        open_tab(browser, base, scripts=False)
        browser.evaluate(f"""(() => {{ const form = document.forms[0];
            form.odkud.value = {json.dumps(odkud)}; form.kam.value = {json.dumps(kam)};
            form.odjezd.value = {json.dumps(odjezd)}; return true; }})()""")
        PageDriver(browser).click("#hledani input[type=submit]")
        return json.loads(browser.wait_for("location.pathname == '/Spojeni' && document.readyState == 'complete' && "
                                           "JSON.stringify({search: location.search, page: " + READ_HTML_ANSWER + "})"))

    def shoot(name):
        for size in sizes:
            set_size(browser, size)
            PageDriver(browser, shots, "x".join(map(str, size))).shot(name)
            problems = json.loads(browser.evaluate(LAYOUT_PROBLEMS))
            assert not problems, (size, name, problems)

    # A search: the connections of the XML answer, as a readable Czech page.
    found = submit("Kavolsek, nádraží", "Žďárec", "7:30")
    shoot("scripts-off-results")
    page = json.loads(found["page"])
    print("scripts off:", found["search"], page["heading"], page["rows"][:1])
    assert found["search"] == ("?odkud=Kavolsek%2C+n%E1dra%9E%ED&kam=%8E%EF%E1rec&pres=&datum="
                               "&odjezd=7%3A30&prestupy=3&spojeni=5"), found
    assert not page["xml"] and page["heading"] == "Spojení Kavolsek, nádraží → Žďárec", page["heading"]
    assert "Nalezeno 5 spojení." in page["text"] and "Zpět k vyhledávání" in page["back"], page["text"]
    assert "<Spoj" not in page["text"] and "This XML file" not in page["text"], page["text"]
    expected = expected_rows(port, {"odkud": "Kavolsek, nádraží", "odjezd": "7:30", "kam": "Žďárec",
                                    "prestupy": "3", "pres": "", "spojeni": "5"})
    assert len(page["rows"]) == len(expected) == 5, page["rows"]
    for row, rides in zip(page["rows"], expected):
        assert row["times"] == [rides[0]["board"][0], rides[-1]["alight"][0]], (row, rides)
        assert [(r["line"], r["times"]) for r in row["rides"]] == \
            [(ride["line"], [ride["board"][0], ride["alight"][0]]) for ride in rides], (row, rides)
        for shown, ride in zip(row["rides"], rides):
            assert ride["board"][1] in shown["text"] and ride["alight"][1] in shown["text"], (shown, ride)
            assert all(note in shown["text"] for note in ride["notes"]), (shown, ride)

    # An unknown station: the reason in Czech words, with the way to the station list.
    found = submit("Praha", "Žďárec", "7:30")
    shoot("scripts-off-error")
    page = json.loads(found["page"])
    print("scripts off, error:", page["heading"])
    assert not page["xml"] and page["heading"] == "Spojení nelze vyhledat", page
    assert 'Stanici „Praha“ (Odkud) jízdní řády neznají.' in page["text"], page["text"]
    assert "seznamu všech stanic" in page["back"] and "<Chyba>" not in page["text"], page

    # The station list's button: every name of the XML list, readable, in Czech alphabetical
    # order (Č after C, Ch after H, Ž after Z), where the XML list keeps its byte order.
    set_size(browser, sizes[0])
    open_tab(browser, base, scripts=False)
    browser.evaluate("document.forms[1].querySelector('input[type=submit]').click()")
    listed = json.loads(browser.wait_for("location.pathname == '/Stanice' && document.readyState == 'complete' && "
                                         + READ_HTML_ANSWER))
    shoot("scripts-off-stations")
    names = re.findall(r"<Stanice>(.*?)</Stanice>", fetch(port, "/SeznamStanic")[1].decode("cp1250"))
    assert not listed["xml"] and sorted(listed["stations"]) == sorted(names) and "Žďárec" in names, listed["stations"]
    shown = listed["stations"]
    for earlier, later in (("Boží Dar u Kavolska", "Čermná"), ("Čermná", "Dolní Říčany"),
                           ("Hořice na Šumavě", "Chříč"), ("Chříč", "Kavolsek, nádraží"), ("Vrbičany", "Ždánice")):
        assert shown.index(earlier) < shown.index(later), (earlier, later, shown)


def main():
    console, sample, page_file = (os.path.abspath(arg) for arg in sys.argv[1:4])
    shots = sys.argv[4] if len(sys.argv) > 4 else os.environ.get("KAVOLSEK_PAGE_SHOTS")
    if shots:
        shots = os.path.abspath(shots)
        os.makedirs(shots, exist_ok=True)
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
        # A GTFS feed from a week before today to three weeks after it, today where it runs.
        prague = zoneinfo.ZoneInfo("Europe/Prague")
        today = {datetime.datetime.now(prague).date()}
        first, last = min(today) - datetime.timedelta(days=7), min(today) + datetime.timedelta(days=21)

        def serve_feed(name, first_day, last_day):
            """A server in a folder of its own on the dated feed of those days, with the page."""
            feed = os.path.join(folder, name, "feed")
            os.makedirs(feed)
            for file_name, content in dated_feed(first_day, last_day).items():
                with open(os.path.join(feed, file_name), "w") as out:
                    out.write(content)
            shutil.copy(page_file, os.path.join(folder, name, "Kavolsek.html"))
            with open(os.path.join(folder, name, "Kavolsek.ini"), "wb") as ini:
                ini.write(b"0 feed")
            servers.append(start_server(console, os.path.join(folder, name)))

        serve_feed("dated", first, last)
        # The same feed run out: its last day two weeks ago.
        expired_first, expired_last = min(today) - datetime.timedelta(days=40), min(today) - datetime.timedelta(days=14)
        serve_feed("expired", expired_first, expired_last)
        (server, port), (night_server, night_port), (_, dated_port), (_, expired_port) = servers
        browser = Browser(chromium, os.path.join(folder, "profile"))
        sizes = [(1280, 800), (390, 844)]
        try:
            # The page goes out as it is in the file, then the CR LF that ends every answer.
            header, body = fetch(port, "/")
            assert header == (b"HTTP/1.0 200 OK\r\nContent-type: text/html\r\nContent-Length: " +
                              str(len(page) + 2).encode()), header
            assert body == page + b"\r\n", "the page was not sent byte for byte"

            base = f"http://127.0.0.1:{port}/"
            for size in sizes:
                check_keyboard(browser, night_port, size, shots)
            driver = PageDriver(browser)
            open_tab(browser, base)
            check_scripts_on(driver, port)
            open_tab(browser, f"http://127.0.0.1:{night_port}/")
            check_midnight(driver)
            check_scripts_off(browser, port, base, shots, sizes)
            check_dates(browser, dated_port, today | {datetime.datetime.now(prague).date()}, first, last,
                        shots, sizes)
            check_expired(browser, expired_port, expired_first, expired_last)
        finally:
            browser.close()
            for process, _ in servers:
                process.send_signal(signal.SIGTERM)
                process.communicate(timeout=10)
        assert all(process.returncode == 0 for process, _ in servers)
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
