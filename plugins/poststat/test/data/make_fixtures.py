#!/usr/bin/python3
"""Writes the SMBIOS dumps of the self-test plug-in's tests.

Both dumps are synthetic, written here by hand: no byte comes from a real
machine. They have the layout of `dmidecode --dump-bin` (SMBIOS 2.7 entry
point at offset 0, table at 0x20), so `dmidecode --from-dump <f> -t 38`
reads them too.

  ipmi38.bin     a type 38 (IPMI device) structure: KCS interface at 0xCA2
  no38.bin       a type 1 structure only

Run it with /usr/bin/python3; it rewrites the files beside itself. The
dump layout comes from data/profiles/smbios_dump.py.
"""

import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "..", "data", "profiles"))
from smbios_dump import dump, end_of_table, structure  # noqa: E402


def ipmi_device(handle):
    # KCS, IPMI 2.0, BMC I2C address 0x20, NV storage none, I/O base 0xCA2.
    formatted = struct.pack("<BBBBQBBB", 1, 0x20, 0x20, 0xFF, 0xCA3, 0, 0, 0)
    return structure(38, handle, formatted)


def system(handle):
    formatted = struct.pack("<BBBB", 1, 2, 0, 0) + bytes(range(0x20, 0x30)) + struct.pack("<BBB", 6, 0, 0)
    return structure(1, handle, formatted, b"Synthetic Systems Inc.\0Test box\0\0")


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


write("ipmi38.bin", dump([system(0x0001), ipmi_device(0x0002), end_of_table(0x0003)]))
write("no38.bin", dump([system(0x0001), end_of_table(0x0002)]))
