"""SMBIOS structures and dump files for the scripts that write synthetic ones.

The demo machines' make_smbios.py and the SMBIOS fixture scripts of the
tests all build their bytes here, so the table layout, the string sets and
the checksums are written once. A dump has the layout of
`dmidecode --dump-bin`: the entry point at offset 0, its table address
rewritten to TABLE_OFFSET, the structure table from TABLE_OFFSET on.

A script reaches this module by putting its directory on sys.path. It sets
sys.dont_write_bytecode before the import: the build installs every file
below data/profiles/<dir>/, and a __pycache__ here would be one of them.
"""

import struct

TABLE_OFFSET = 0x20


def checksum_byte(data):
    """The byte that makes the sum of `data` plus itself 0 modulo 256."""
    return (-sum(data)) & 0xFF


def strings(*texts):
    """A string set: each text NUL-terminated, the set ended by one more NUL
    (two NULs when there is no text at all)."""
    if not texts:
        return b"\0\0"
    return b"".join(t.encode("ascii") + b"\0" for t in texts) + b"\0"


def structure(stype, handle, formatted, string_set=b"\0\0"):
    """One structure: header (type, length, handle), the rest of the
    formatted area, then its string set."""
    return struct.pack("<BBH", stype, 4 + len(formatted), handle) + formatted + string_set


def end_of_table(handle):
    return structure(127, handle, b"")


def ipmi_kcs(handle, io_base):
    """Type 38, an IPMI 2.0 controller on KCS at I/O address `io_base`.
    An I/O address carries 1 in bit 0; its real bit 0 is bit 4 of the
    modifier byte."""
    formatted = struct.pack("<BBBBQBB",
                            0x01,                 # interface type: KCS
                            0x20,                 # IPMI revision 2.0
                            0x20,                 # I2C target address (x2)
                            0xFF,                 # no NV storage device
                            (io_base & ~1) | 1,
                            (io_base & 1) << 4,   # byte spacing, LSB
                            0x00)                 # no interrupt
    return structure(38, handle, formatted)


def entry_point_2x(table_length, count, largest, address=TABLE_OFFSET, major=2, minor=7):
    """A 31-byte _SM_ entry point with its _DMI_ part, both checksums right."""
    ep = bytearray(0x1F)
    ep[0:4] = b"_SM_"
    ep[5] = 0x1F
    ep[6] = major
    ep[7] = minor
    struct.pack_into("<H", ep, 0x08, largest)
    ep[0x10:0x15] = b"_DMI_"
    struct.pack_into("<HIH", ep, 0x16, table_length, address, count)
    ep[0x1E] = (major << 4) | minor
    ep[0x15] = checksum_byte(ep[0x10:0x1F])
    ep[0x04] = checksum_byte(ep)
    return ep


def entry_point_3x(table_max, address=TABLE_OFFSET, major=3, minor=0):
    """A 24-byte _SM3_ entry point, its checksum right."""
    ep = bytearray(0x18)
    ep[0:5] = b"_SM3_"
    ep[6] = 0x18
    ep[7] = major
    ep[8] = minor
    ep[9] = 0
    ep[0x0A] = 1
    struct.pack_into("<IQ", ep, 0x0C, table_max, address)
    ep[0x05] = checksum_byte(ep)
    return ep


def dump_file(entry_point, table):
    """A dump file: entry point, zero padding up to TABLE_OFFSET, the table."""
    return bytes(entry_point).ljust(TABLE_OFFSET, b"\0") + table


def dump(structures):
    """The 2.7 dump of a whole table: `structures` in order (the last one the
    end of table), their count and largest size in the entry point."""
    table = b"".join(structures)
    return dump_file(entry_point_2x(len(table), len(structures), max(len(s) for s in structures)), table)
