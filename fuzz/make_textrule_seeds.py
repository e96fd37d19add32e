#!/usr/bin/python3
"""Writes the encoded copies of the textrule seed (seeds/textrule/legacy.xml):
the same document in windows-1252 (what it lacks as references) and in
UTF-16 with a byte order mark, as standard tools re-encode a result file.
Synthetic; run from any directory."""
import os

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "seeds", "textrule")
text = open(os.path.join(here, "legacy.xml"), "rb").read().decode("utf-8")


def declared(name):
    return text.replace('encoding="utf-8"', 'encoding="%s"' % name, 1)


with open(os.path.join(here, "legacy-windows-1252.xml"), "wb") as out:
    out.write(declared("windows-1252").encode("cp1252", errors="xmlcharrefreplace"))
with open(os.path.join(here, "legacy-utf-16.xml"), "wb") as out:
    out.write(b"\xff\xfe" + declared("UTF-16").encode("utf-16-le"))
