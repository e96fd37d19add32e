#!/usr/bin/python3
"""Writes the SMBIOS dumps of the system plug-in's tests.

Both dumps are synthetic, written here by hand: no byte comes from a real
machine. They have the layout of `dmidecode --dump-bin` (SMBIOS 2.7 entry
point at offset 0, its table address rewritten to 0x20, the structure table
at 0x20), so `dmidecode --from-dump` reads them too.

  system-mtm.bin     the system structure names the machine type and model
                     in its product name and has a serial number
  system-plain.bin   a product name without machine type, no serial number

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


def system(handle, texts, serial_number):
    """Type 1; `texts` are manufacturer, product, version and, when
    `serial_number` is 4, the serial number (string 4)."""
    uuid = bytes(range(0x20, 0x30))
    formatted = struct.pack("<BBBB", 1, 2, 3, serial_number) + uuid + struct.pack("<BBB", 6, 0, 0)
    return structure(1, handle, formatted, strings(*texts))


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


write("system-mtm.bin", dump([
    system(0x0001, ["Synthetic Systems Inc.", "Server Q-Series 346 -[Q8401RU]-", "A1", "KQ9X2Z7"], 4),
    end_of_table(0x0002),
]))
write("system-plain.bin", dump([
    system(0x0001, ["Synthetic Systems Inc.", "Standard PC (Q35 + ICH9, 2009)", "pc-q35"], 0),
    end_of_table(0x0002),
]))
