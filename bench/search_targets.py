#!/usr/bin/env python3
"""Request targets for the load client from a query list: each line "from<TAB>to<TAB>HH:MM"
becomes /NajdiSpojeni?...&prestupy=3&spojeni=5, names percent-encoded byte for byte.

    bench/search_targets.py QUERIES OUTPUT [EXTRA_TARGET ...]

Extra targets (such as /SeznamStanic) come first."""
import sys
import urllib.parse

if len(sys.argv) < 3:
    sys.exit(__doc__)
with open(sys.argv[1], "rb") as queries, open(sys.argv[2], "w") as out:
    for extra in sys.argv[3:]:
        out.write(extra + "\n")
    for line in queries:
        fields = line.rstrip(b"\r\n").split(b"\t")
        if len(fields) != 3:
            continue
        odkud, kam, odjezd = (urllib.parse.quote_from_bytes(f, safe="") for f in fields)
        out.write(f"/NajdiSpojeni?odkud={odkud}&kam={kam}&odjezd={odjezd}&prestupy=3&spojeni=5\n")
