#!/usr/bin/env python3
"""Answers in JSON from the console server, checked against the schema that resources/ gives
programs: on the sample timetable and on a small GTFS feed with dates and a walk, the station
list, connections, what timetable is served and errors, each with its content type and length,
each search's JSON and what is served holding what their XML answers hold, and the readable
pages staying HTML. The schema must also refuse answers that break it, so a
schema that lets everything through fails here.

Usage: json_answer_test.py <kavolsek-console> <folder with Kavolsek.xml> <schema file>
Needs python3-jsonschema (tools/install-deps.sh installs it with the test packages)."""

import datetime
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.parse
from xml.etree import ElementTree

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser_test import TIMEOUT, start_server  # noqa: E402

try:
    import jsonschema
except ImportError:
    sys.exit("python3-jsonschema is missing: run KAVOLSEK_ALL_DEPS=1 bash tools/install-deps.sh")

FEED = {
    "agency.txt": "agency_id,agency_name,agency_url,agency_timezone\n"
                  "A,Test,http://example.invalid,Europe/Prague\n",
    "stops.txt": "stop_id,stop_name,stop_lat,stop_lon\n"
                 "S1,\"Žďár \"\"nad\"\" Sázavou\",49.56,15.94\n"
                 "S2,Brno\\hl.n.,49.19,16.61\n"
                 "S3,Brno-Židenice,49.20,16.63\n"
                 "S4,Líšeň,49.21,16.68\n",
    "routes.txt": "route_id,route_short_name,route_long_name,route_type\n"
                  "R1,R7,,2\n"
                  "R2,25,,0\n",
    "trips.txt": "route_id,service_id,trip_id,trip_headsign\n"
                 "R1,ALL,T1,Brno\n"
                 "R2,ALL,T2,Líšeň\n",
    "stop_times.txt": "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n"
                      "T1,08:00:00,08:00:00,S1,1\n"
                      "T1,09:10:00,09:10:00,S2,2\n"
                      "T2,09:20:00,09:20:00,S3,1\n"
                      "T2,09:35:00,09:35:00,S4,2\n",
    "transfers.txt": "from_stop_id,to_stop_id,transfer_type,min_transfer_time\n"
                     "S2,S3,2,300\n",
    "calendar.txt": "service_id,monday,tuesday,wednesday,thursday,friday,saturday,sunday,start_date,end_date\n"
                    "ALL,1,1,1,1,1,1,1,20260101,20271231\n",
}


def stop_server(server):
    server.terminate()
    try:
        server.wait(timeout=20)
    except subprocess.TimeoutExpired:
        server.kill()
        server.wait()


def get(port, path, accept="application/json"):
    """The status line, the header lines and the body of one answer."""
    with socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT) as client:
        client.sendall(f"GET {path} HTTP/1.0\r\nAccept: {accept}\r\n\r\n".encode("latin-1"))
        data = b""
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            chunk = client.recv(65536)
            if not chunk:
                break
            data += chunk
    head, body = data.split(b"\r\n\r\n", 1)
    lines = head.decode("latin-1").split("\r\n")
    return lines[0], lines[1:], body


def query(**parameters):
    return "/NajdiSpojeni?" + "&".join(
        f"{name}={urllib.parse.quote_plus(str(value), encoding='cp1250')}" for name, value in parameters.items())


def json_answer(port, path, validator, status_wanted=" 200 OK"):
    """Fetches `path` as JSON, checks the head and the schema, returns the decoded answer."""
    status, headers, body = get(port, path)
    assert status.endswith(status_wanted), (path, status)
    assert headers[0] == "Content-type: application/json; charset=utf-8", (path, headers)
    assert headers[1] == "Access-Control-Allow-Origin: *", (path, headers)
    assert headers[2] == f"Content-Length: {len(body)}", (path, headers, len(body))
    answer = json.loads(body.decode("utf-8"))
    validator.validate(answer)
    return answer


def as_json(xml_body):
    """The XML answer of a search, as the JSON answer must say it (names without & or <)."""
    root = ElementTree.fromstring(xml_body.decode("cp1250"))
    stops = lambda part: [dict({"nazev": stop.text or ""}, **stop.attrib) for stop in part.findall("Stanice")]
    connections = []
    for connection in root:
        parts = []
        for part in connection:
            if part.tag == "Linka":
                parts.append({"typ": "linka", "cislo": part.get("cislo"), "stanice": stops(part),
                              "poznamky": [note.text for note in part.findall("Poznamka")]})
            else:
                parts.append({"typ": "presun", "minut": int(part.get("minut")), "stanice": stops(part)})
        connections.append(dict(connection.attrib, useky=parts))
    return {"spojeni": connections}


def instant(text):
    return datetime.datetime.fromisoformat(text)


def check_times(connection):
    """The points in time of a connection agree with its HH:MM times, its duration and changes."""
    stops = [stop for part in connection["useky"] for stop in part["stanice"]]
    for stop in stops:
        for name in ("prijezd", "odjezd"):
            if name in stop:
                hours, minutes = stop[name].split(":")
                assert instant(stop[name + "_cas"]).strftime("%H:%M") == f"{int(hours) % 24:02d}:{minutes}", stop
    leaves, arrives = instant(connection["odjezd_cas"]), instant(connection["prijezd_cas"])
    assert connection["odjezd_cas"] == stops[0]["odjezd_cas"] and connection["prijezd_cas"] == stops[-1]["prijezd_cas"]
    assert connection["trvani_min"] * 60 == (arrives - leaves).total_seconds(), connection
    rides = sum(part["typ"] == "linka" for part in connection["useky"])
    assert connection["prestupy"] == max(rides - 1, 0), connection
    if "datum" in connection:
        assert connection["odjezd_cas"].startswith(connection["datum"]), connection


XML_SAYS = {"linka": ("typ", "cislo", "stanice", "poznamky"), "presun": ("typ", "minut", "stanice"),
            "stop": ("nazev", "prijezd", "odjezd")}


def without_instants(answer):
    """The answer without what the XML does not say."""
    connections = []
    for connection in answer["spojeni"]:
        check_times(connection)
        keep = lambda record, kind: {name: value for name, value in record.items() if name in XML_SAYS[kind]}
        parts = [dict(keep(part, part["typ"]), stanice=[keep(stop, "stop") for stop in part["stanice"]])
                 for part in connection["useky"]]
        kept = {name: value for name, value in connection.items()
                if name not in ("odjezd_cas", "prijezd_cas", "trvani_min", "prestupy")}
        connections.append(dict(kept, useky=parts))
    return {"spojeni": connections}


def check_same_as_xml(port, path, validator):
    """The JSON answer to `path` holds what its XML answer holds, and its times agree."""
    answer = json_answer(port, path, validator)
    _, _, body = get(port, path, "*/*")
    assert without_instants(answer) == as_json(body), (path, answer, body)
    return answer


def check_info_same_as_xml(port, validator):
    """/JizdniRad in JSON says what its XML says; returns the JSON's inner object."""
    info = json_answer(port, "/JizdniRad", validator)["jizdni_rad"]
    _, _, body = get(port, "/JizdniRad", "*/*")
    root = ElementTree.fromstring(body.decode("cp1250"))
    expected = {"druh": root.findtext("Druh"),
                "pocty": {name: int(value) for name, value in root.find("Pocty").attrib.items()}}
    if root.find("Nazev") is not None:
        expected["nazev"] = root.findtext("Nazev")
    if root.find("Platnost") is not None:
        expected["platnost"] = dict(root.find("Platnost").attrib)
        expected["casove_pasmo"] = root.findtext("CasovePasmo")
    loaded = root.find("Nacteno")
    if loaded is not None:
        expected["nacteno"] = {"cas": loaded.get("cas"), "trvani_ms": int(loaded.get("trvani_ms"))}
    assert info == expected, (info, body)
    return info


def check_pages_stay_html(port):
    for path in ("/Stanice", "/Spojeni?odkud=Praha&kam=x"):
        status, headers, body = get(port, path)
        assert headers[0] == "Content-type: text/html; charset=windows-1250", (path, headers)
        assert body.startswith(b"<!DOCTYPE html>"), (path, body[:100])


def connections(*parts, **fields):
    """An answer of one connection with `parts`, sound but for what `fields` change."""
    connection = {"odjezd_cas": "2026-10-14T09:10:00+02:00", "prijezd_cas": "2026-10-14T09:15:00+02:00",
                  "trvani_min": 5, "prestupy": 0, "useky": list(parts)}
    connection.update(fields)
    return {"spojeni": [{name: value for name, value in connection.items() if value is not None}]}


def check_schema_refuses(validator):
    a = {"nazev": "A", "odjezd": "09:10", "odjezd_cas": "2026-10-14T09:10:00+02:00"}
    b = {"nazev": "B", "prijezd": "09:15", "prijezd_cas": "2026-10-14T09:15:00+02:00"}
    walk = {"typ": "presun", "minut": 5, "stanice": [a, b]}
    assert validator.is_valid(connections(walk)), "the sound answer the broken ones are made of"
    broken = [
        connections({"typ": "linka", "cislo": "1", "stanice": [{"odjezd": "09:10", "odjezd_cas": a["odjezd_cas"]}],
                     "poznamky": []}),
        connections({"typ": "presun", "minut": 5, "stanice": [a]}),
        connections({"typ": "presun", "minut": 5, "stanice": [{"nazev": "A", "odjezd": "09:10"}, b]}),
        connections({"typ": "presun", "minut": 5, "stanice": [dict(a, odjezd_cas="2026-10-14 09:10"), b]}),
        connections({"typ": "linka", "cislo": "1", "stanice": [dict(a, odjezd="9:10"), b], "poznamky": []}),
        connections(walk, odjezd_cas="2026-10-14T09:10:00"),  # no offset
        connections(walk, trvani_min=None),
        connections(walk, prestupy=-1),
        {"chyba": {"kod": "something-else", "text": "x"}},
        {"stanice": ["A", "A"]},
        {"stanice": [], "spojeni": []},
        {"jizdni_rad": {"druh": "GTFS", "platnost": {"od": "2026-01-01", "do": "2026-12-31"},
                        "pocty": {"stanic": 1, "linek": 1, "zastaveni": 2}}},
        {"jizdni_rad": {"druh": "vlak", "pocty": {"stanic": 1, "linek": 1, "zastaveni": 2}}},
        {"jizdni_rad": {"druh": "soubor", "pocty": {"stanic": 1, "linek": 1}}},
    ]
    for answer in broken:
        assert not validator.is_valid(answer), answer


def check_description(port, schema_path):
    """/openapi.json and /kavolsek-answer.schema.json are the files of resources/, whatever the
    client accepts; every reference of the description leads somewhere; every path it names is
    answered."""
    with open(schema_path, "rb") as schema_file:
        schema_bytes = schema_file.read()
    with open(os.path.join(os.path.dirname(schema_path), "openapi.json"), "rb") as description_file:
        description_bytes = description_file.read()
    for path, expected in (("/openapi.json", description_bytes), ("/kavolsek-answer.schema.json", schema_bytes)):
        for accept in ("application/json", "*/*"):
            status, headers, body = get(port, path, accept)
            assert status.endswith(" 200 OK") and headers[0] == "Content-type: application/json; charset=utf-8", \
                (path, status, headers)
            assert body == expected + b"\r\n", path
    description, schema = json.loads(description_bytes), json.loads(schema_bytes)
    assert description["openapi"].startswith("3."), description["openapi"]

    def references(node):
        if isinstance(node, dict):
            for name, value in node.items():
                if name == "$ref":
                    yield value
                else:
                    yield from references(value)
        elif isinstance(node, list):
            for value in node:
                yield from references(value)

    found = list(references(description))
    assert any(reference.startswith("kavolsek-answer.schema.json#") for reference in found), found
    for reference in found:
        document, pointer = reference.split("#", 1)
        node = {"": description, "kavolsek-answer.schema.json": schema}[document]
        for step in pointer.strip("/").split("/"):
            node = node[step.replace("~1", "/").replace("~0", "~")]
    for path in description["paths"]:
        status, _, _ = get(port, path if path != "/NajdiSpojeni" else path + "?odkud=x")
        assert not status.endswith(" 404 Not Found"), (path, status)


def check_sample(console, sample, validator, schema_path):
    with tempfile.TemporaryDirectory() as folder:
        shutil.copy(os.path.join(sample, "Kavolsek.xml"), folder)
        with open(os.path.join(folder, "Kavolsek.ini"), "wb") as ini:
            ini.write(b"0 Kavolsek.xml")
        server, port = start_server(console, folder)
        try:
            names = json_answer(port, "/SeznamStanic", validator)["stanice"]
            assert "Ždánice" in names and "Vrbičany" in names, names
            found = check_same_as_xml(port, query(odkud="Vrbičany", kam="Ždánice", odjezd="7:30", prestupy=3,
                                                  spojeni=3), validator)["spojeni"]
            assert found and all("datum" not in connection for connection in found), found
            # The same names sent in UTF-8, as programs send them, give the same answer.
            in_utf8 = "/NajdiSpojeni?odkud=" + urllib.parse.quote_plus("Vrbičany") + "&kam=" + \
                urllib.parse.quote_plus("Ždánice") + "&odjezd=7:30&prestupy=3&spojeni=3"
            assert json_answer(port, in_utf8, validator)["spojeni"] == found
            first = found[0]["useky"]
            assert first[0]["stanice"][0]["nazev"] == "Vrbičany" and first[-1]["stanice"][-1]["nazev"] == "Ždánice"
            # Many pairs of stations, so the lines and notes of the sample pass the schema and say
            # what the XML says.
            for origin in names[::3]:
                for destination in names[1::4]:
                    check_same_as_xml(port, query(odkud=origin, kam=destination, odjezd="6:00", prestupy=2, spojeni=4),
                                      validator)
            errors = {
                "/x": "unknown-path",
                query(odkud="Praha", kam="Ždánice"): "unknown-station",
                query(odkud="Vrbičany"): "missing-parameter",
                query(odkud="Vrbičany", kam="Ždánice", odjezd="sedm"): "bad-value",
                query(odkud="Vrbičany", kam="Ždánice", prestupy=-1): "out-of-range",
                query(vlak=1): "unknown-parameter",
            }
            for path, code in errors.items():
                status = " 404 Not Found" if code == "unknown-path" else " 400 Bad Request"
                assert json_answer(port, path, validator, status)["chyba"]["kod"] == code, path
            # The words are Czech, with diacritics.
            error = json_answer(port, query(odkud="Praha", kam="Ždánice"), validator, " 400 Bad Request")["chyba"]
            assert error["text"] == "Stanici „Praha“ (Odkud) jízdní řády neznají.", error
            info = check_info_same_as_xml(port, validator)
            assert info["nazev"] == "Kavolsek.xml" and info["druh"] == "soubor" and "platnost" not in info, info
            check_pages_stay_html(port)
            check_description(port, schema_path)
            # The XML answer is still there for anyone who does not ask for JSON.
            _, headers, body = get(port, "/SeznamStanic", "*/*")
            assert headers[0] == "Content-type: text/xml; charset=windows-1250" and body.startswith(b"<SeznamStanic>")
        finally:
            stop_server(server)


def check_feed(console, validator):
    with tempfile.TemporaryDirectory() as folder:
        os.mkdir(os.path.join(folder, "feed"))
        for name, content in FEED.items():
            with open(os.path.join(folder, "feed", name), "w", encoding="utf-8") as feed_file:
                feed_file.write(content)
        with open(os.path.join(folder, "Kavolsek.ini"), "wb") as ini:
            ini.write(b"0 feed")
        server, port = start_server(console, folder)
        try:
            names = json_answer(port, "/SeznamStanic", validator)["stanice"]
            origin = "Žďár 'nad' Sázavou"  # a quote in a GTFS name becomes an apostrophe
            assert origin in names and "Brno\\hl.n." in names, names
            found = check_same_as_xml(port, query(odkud=origin, kam="Líšeň", odjezd="7:00", datum="2026-10-14",
                                                  prestupy=1, spojeni=2), validator)["spojeni"]
            assert [connection["datum"] for connection in found] == ["2026-10-14", "2026-10-15"], found
            # By the stations' ids, the same.
            by_id = json_answer(port, query(odkudId="S1", kamId="S4", odjezd="7:00", datum="2026-10-14", prestupy=1,
                                            spojeni=2), validator)["spojeni"]
            assert by_id == found, by_id
            parts = found[0]["useky"]
            assert [part["typ"] for part in parts] == ["linka", "presun", "linka"], parts
            assert parts[1] == {"typ": "presun", "minut": 5, "metru": 1830, "stanice": [
                {"nazev": "Brno\\hl.n.", "stanice_id": "S2", "lat": 49.19, "lon": 16.61, "odjezd": "09:10",
                 "odjezd_cas": "2026-10-14T09:10:00+02:00"},
                {"nazev": "Brno-Židenice", "stanice_id": "S3", "lat": 49.2, "lon": 16.63, "prijezd": "09:15",
                 "prijezd_cas": "2026-10-14T09:15:00+02:00"}]}, parts
            ride = {name: value for name, value in parts[2].items() if name != "stanice"}
            assert ride == {"typ": "linka", "cislo": "25", "druh": "tram", "typ_trasy": 0, "linka_id": "R2",
                            "linka_kratky_nazev": "25", "dopravce": "Test", "spoj_id": "T2", "smer": "Líšeň",
                            "poznamky": ["směr Líšeň"]}, ride
            assert (found[0]["trvani_min"], found[0]["prestupy"]) == (95, 1), found[0]
            assert parts[2]["poznamky"] == ["směr Líšeň"], parts
            info = check_info_same_as_xml(port, validator)
            assert info["nazev"] == "feed" and info["druh"] == "GTFS", info
            assert info["platnost"] == {"od": "2026-01-01", "do": "2027-12-31"} and info["casove_pasmo"] == "Europe/Prague"
            assert info["pocty"] == {"stanic": 4, "linek": 2, "zastaveni": 4}, info
            error = json_answer(port, query(odkud=origin, kam="Líšeň", datum="2030-01-01"), validator,
                                " 400 Bad Request")["chyba"]
            assert error["kod"] == "date-out-of-range" and error["parametr"] == "datum", error
            assert "2026-01-01 do 2027-12-31" in error["text"], error
        finally:
            stop_server(server)


def main():
    console, sample, schema_path = (os.path.abspath(argument) for argument in sys.argv[1:4])
    with open(schema_path, encoding="utf-8") as schema_file:
        schema = json.load(schema_file)
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    check_schema_refuses(validator)
    check_sample(console, sample, validator, schema_path)
    check_feed(console, validator)
    print("JSON answers match the schema")
    return 0


if __name__ == "__main__":
    sys.exit(main())
