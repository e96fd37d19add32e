#!/usr/bin/python3
"""Writes the SMBIOS dumps of the self-test plug-in's tests.

Both dumps are synthetic, written here by hand: no byte comes from a real
machine. They have the layout of `dmidecode --dump-bin` (SMBIOS 2.7 entry
point at offset 0, table at 0x20), so `dmidecode --from-dump <f> -t 38`
reads them too.

  ipmi38.bin     a type 38 (IPMI device) structure: KCS interface at 0xCA2
  no38.bin       a type 1 structure only

Run it with /usr/bin/python3; it rewrites the files beside itself.
"""

import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
TABLE_OFFSET = 0x20


def checksum_byte(data):
    return (-sum(data)) & 0xFF


def structure(stype, handle, formatted, string_set=b"\0\0"):
    return struct.pack("<BBH", stype, 4 + len(formatted), handle) + formatted + string_set


def ipmi_device(handle):
    # KCS, IPMI 2.0, BMC I2C address 0x20, NV storage none, I/O base 0xCA2.
    formatted = struct.pack("<BBBBQBBB", 1, 0x20, 0x20, 0xFF, 0xCA3, 0, 0, 0)
    return structure(38, handle, formatted)


def system(handle):
    formatted = struct.pack("<BBBB", 1, 2, 0, 0) + bytes(range(0x20, 0x30)) + struct.pack("<BBB", 6, 0, 0)
    return structure(1, handle, formatted, b"Synthetic Systems Inc.\0Test box\0\0")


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


write("ipmi38.bin", dump([system(0x0001), ipmi_device(0x0002), end_of_table(0x0003)]))
write("no38.bin", dump([system(0x0001), end_of_table(0x0002)]))
