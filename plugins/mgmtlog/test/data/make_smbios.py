#!/usr/bin/python3
"""Writes the SMBIOS dumps of the event-log plug-in's machine-type tests.

All dumps are synthetic, written here by hand: no byte comes from a real
machine. They have the layout of `dmidecode --dump-bin` (SMBIOS 2.7 entry
point at offset 0, its table address rewritten to 0x20, the structure table
at 0x20), so `dmidecode --from-dump <file> -t 1` shows their Product Name.

  mt-last.bin        "Lab Server -[QX01ABC]-" as the last string of the set
  mt-nodash.bin      "ZQX02" (no "-")
  mt-enddash.bin     "Lab Server -"
  mt-number0.bin     product string number 0
  mt-beyond.bin      product string number 5 of 2 strings
  mt-blade.bin       "Lab Blade -[QM01XYZ]-" (a blade machine type)

Run it with /usr/bin/python3; it rewrites the files beside itself. The
dump layout comes from data/profiles/smbios_dump.py.
"""

import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "..", "data", "profiles"))
from smbios_dump import dump, end_of_table, strings, structure  # noqa: E402


def system(handle, texts, product):
    """Type 1: manufacturer string 1, the product name string `product`."""
    uuid = bytes(range(0x40, 0x50))
    formatted = struct.pack("<BBBB", 1, product, 0, 0) + uuid + struct.pack("<BBB", 6, 0, 0)
    return structure(1, handle, formatted, strings(*texts))


def write(name, texts, product):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(dump([system(0x0001, texts, product), end_of_table(0x0002)]))


MAKER = "Synthetic Systems Inc."
write("mt-last.bin", [MAKER, "Lab Server -[QX01ABC]-"], 2)
write("mt-nodash.bin", [MAKER, "ZQX02"], 2)
write("mt-enddash.bin", [MAKER, "Lab Server -"], 2)
write("mt-number0.bin", [MAKER, "Lab Server -[QX01ABC]-"], 0)
write("mt-beyond.bin", [MAKER, "Lab Server -[QX01ABC]-"], 5)
write("mt-blade.bin", [MAKER, "Lab Blade -[QM01XYZ]-"], 2)
