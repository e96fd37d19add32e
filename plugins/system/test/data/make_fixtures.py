#!/usr/bin/python3
"""Writes the SMBIOS dumps of the system plug-in's tests.

Both dumps are synthetic, written here by hand: no byte comes from a real
machine. They have the layout of `dmidecode --dump-bin` (SMBIOS 2.7 entry
point at offset 0, its table address rewritten to 0x20, the structure table
at 0x20), so `dmidecode --from-dump` reads them too.

  system-mtm.bin     the system structure names the machine type and model
                     in its product name and has a serial number
  system-plain.bin   a product name without machine type, no serial number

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


def system(handle, texts, serial_number):
    """Type 1; `texts` are manufacturer, product, version and, when
    `serial_number` is 4, the serial number (string 4)."""
    uuid = bytes(range(0x20, 0x30))
    formatted = struct.pack("<BBBB", 1, 2, 3, serial_number) + uuid + struct.pack("<BBB", 6, 0, 0)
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
