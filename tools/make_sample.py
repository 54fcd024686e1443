#!/usr/bin/env python3
"""Writes sample/Kavolsek.xml: a small fictional regional timetable around the town of Kavolsek.

Every run of a route is its own <Linka cislo="ROUTE/N"> block. The file is Windows-1250 with
CR LF line ends, as a timetable saved on Windows would be. Deterministic: the same file each time.
Usage: tools/make_sample.py > sample/Kavolsek.xml  (run from the project's root)
"""
import sys

# Each route: name, stations with minutes from the first stop, first departure, headway,
# last departure (minutes of day, may pass midnight), notes. Runs go both ways.
ROUTES = [
    ("110", [("Kavolsek, nádraží", 0), ("Kavolsek, náměstí", 4), ("Bělá pod Hůrkou", 12),
             ("Dolní Říčany", 19), ("Horní Říčany", 23), ("Čermná", 31), ("Žďárec", 40)],
     5 * 60, 60, 23 * 60 + 40, ["Jede v pracovních dnech."]),
    ("120", [("Kavolsek, nádraží", 0), ("Lhota u Kavolska", 9), ("Růžená", 15), ("Třešňovka", 22),
             ("Ústí nad Bělou", 33)],
     4 * 60 + 45, 90, 23 * 60 + 15, []),
    ("130", [("Ústí nad Bělou", 0), ("Kozlovice", 8), ("Mlýnec", 14), ("Pěčín", 21), ("Ždánice", 30)],
     5 * 60 + 20, 120, 21 * 60 + 20, ["Na znamení zastavuje v Mlýnci.", "Bezbariérově přístupné vozidlo."]),
    ("140", [("Žďárec", 0), ("Chříč", 7), ("Boží Dar u Kavolska", 15), ("Skřivany", 24), ("Pěčín", 35)],
     6 * 60, 180, 24 * 60 + 0, ["Nejede 24. a 31. prosince."]),
    ("150", [("Kavolsek, náměstí", 0), ("Vrbičany", 8), ("Hořice na Šumavě", 16), ("Dubá", 25),
             ("Šťáhlavy", 37)],
     5 * 60 + 30, 120, 23 * 60 + 50, []),
    ("Os 7", [("Kavolsek, nádraží", 0), ("Lhota u Kavolska", 6), ("Ústí nad Bělou", 17),
              ("Pěčín", 29), ("Ždánice", 38), ("Šťáhlavy", 52)],
     4 * 60 + 30, 120, 22 * 60 + 30, ["Vlak přepravuje jízdní kola."]),
]
DWELL = 1  # minutes a vehicle stands at an intermediate stop


def hm(minutes):
    return "%d:%02d" % ((minutes // 60) % 24, minutes % 60)


def runs(route):
    name, stations, first, headway, last, notes = route
    backwards = [(s, stations[-1][1] - t) for s, t in reversed(stations)]
    number = 0
    for direction, stops, offset in ((0, stations, 0), (1, backwards, headway // 2)):
        start = first + offset
        while start <= last:
            number += 1
            yield "%s/%d" % (name, number), stops, start, notes
            start += headway


def main():
    out = ['<?xml version="1.0" encoding="windows-1250"?>', "<JizdniRady>"]
    for route in ROUTES:
        for line_name, stops, start, notes in runs(route):
            out.append('  <Linka cislo="%s">' % line_name)
            for note in notes:
                out.append("    <Poznamka>%s</Poznamka>" % note)
            for i, (station, minute) in enumerate(stops):
                arrive = start + minute
                leave = arrive + (DWELL if 0 < i < len(stops) - 1 else 0)
                attributes = []
                if i > 0:
                    attributes.append('prijezd="%s"' % hm(arrive))
                if i < len(stops) - 1:
                    attributes.append('odjezd="%s"' % hm(leave))
                out.append("    <Stanice %s>%s</Stanice>" % (" ".join(attributes), station))
            out.append("  </Linka>")
    out.append("</JizdniRady>")
    sys.stdout.buffer.write(("\r\n".join(out) + "\r\n").encode("cp1250"))


if __name__ == "__main__":
    main()
