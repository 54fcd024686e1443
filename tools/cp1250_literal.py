#!/usr/bin/env python3
"""Print C++ string literals holding the Windows-1250 bytes of the given texts.

Czech texts live in the sources as \\x-escaped Windows-1250 bytes, with the text itself in a
comment above. Usage: tools/cp1250_literal.py "Načítám jízdní řády %s." ...
"""
import sys

HEX_DIGITS = "0123456789abcdefABCDEF"


def literal(text: str) -> str:
    out, after_escape = [], False
    for byte in text.encode("cp1250"):
        if byte >= 0x80 or byte < 0x20:
            out.append("\\x%02X" % byte)
            after_escape = True
            continue
        ch = chr(byte)
        if after_escape and ch in HEX_DIGITS:
            out.append('" "')  # "\xE1d" would read as one escape
        out.append("\\" + ch if ch in '"\\' else ch)
        after_escape = False
    return '"' + "".join(out) + '"'


if __name__ == "__main__":
    for arg in sys.argv[1:]:
        print(f"// {arg}\n{literal(arg)}")
