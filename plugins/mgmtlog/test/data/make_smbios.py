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

Run it with /usr/bin/python3; it rewrites the files beside itself.
"""

import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
TABLE_OFFSET = 0x20


def checksum_byte(data):
    return (-sum(data)) & 0xFF


def strings(*texts):
    if not texts:
        return b"\0\0"
    return b"".join(t.encode("ascii") + b"\0" for t in texts) + b"\0"


def structure(stype, handle, formatted, string_set=b"\0\0"):
    return struct.pack("<BBH", stype, 4 + len(formatted), handle) + formatted + string_set


def system(handle, texts, product):
    """Type 1: manufacturer string 1, the product name string `product`."""
    uuid = bytes(range(0x40, 0x50))
    formatted = struct.pack("<BBBB", 1, product, 0, 0) + uuid + struct.pack("<BBB", 6, 0, 0)
    return structure(1, handle, formatted, strings(*texts))


def end_of_table(handle):
    return structure(127, handle, b"")


def dump(structures):
    table = b"".join(structures)
    ep = bytearray(31)
    ep[0:4] = b"_SM_"
    ep[5] = 31
    ep[6], ep[7] = 2, 7
    struct.pack_into("<H", ep, 8, max(len(s) for s in structures))
    ep[16:21] = b"_DMI_"
    struct.pack_into("<HIH", ep, 22, len(table), TABLE_OFFSET, len(structures))
    ep[30] = 0x27
    ep[21] = checksum_byte(ep[16:31])
    ep[4] = checksum_byte(ep)
    return bytes(ep) + b"\0" * (TABLE_OFFSET - len(ep)) + table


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
