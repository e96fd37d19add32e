#!/usr/bin/python3
"""Writes the SMBIOS fixtures of the smbios reader's tests.

Every fixture is synthetic: the structures are written here by hand, no
byte comes from a real machine. The dumps have the layout of
`dmidecode --dump-bin`: the entry point at offset 0, its table address
rewritten to 0x20, and the structure table at offset 0x20. The sysfs-*
pair has the layout of /sys/firmware/dmi/tables (entry point in one file,
the table alone in the other).

Run it from anywhere with /usr/bin/python3; it rewrites the files beside
itself. The structures and entry points come from data/profiles/smbios_dump.py.
"""

import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "..", "data", "profiles"))
import smbios_dump  # noqa: E402
from smbios_dump import (TABLE_OFFSET, checksum_byte, dump_file, end_of_table,  # noqa: E402
                         entry_point_3x, ipmi_kcs, strings, structure)


def bios(handle):
    formatted = struct.pack("<BBHBBQHBBBB",
                            1,          # vendor: string 1
                            2,          # version: string 2
                            0xE800,     # starting address segment
                            3,          # release date: string 3
                            0x0F,       # ROM size: 1 MB
                            0x0000000000000080,  # characteristics
                            0x0000,     # extension bytes
                            0xFF, 0xFF, 0xFF, 0xFF)
    return structure(0, handle, formatted,
                     strings("Synthetic Firmware Works", "1.42", "03/14/2011"))


def system(handle, manufacturer, product, version, serial, sku, family):
    uuid = bytes(range(0x10, 0x20))
    formatted = struct.pack("<BBBB", 1, 2, 3, 4) + uuid + struct.pack("<BBB", 6, 5, 6)
    return structure(1, handle, formatted,
                     strings(manufacturer, product, version, serial, sku, family))


def oem_strings(handle, *texts):
    return structure(11, handle, struct.pack("<B", len(texts)), strings(*texts))


def entry_point_2x(table_length, count, address=TABLE_OFFSET):
    # Every fixture here gives 0x80 as the largest structure's size: the
    # reader does not use the field.
    return smbios_dump.entry_point_2x(table_length, count, 0x80, address)


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


def main():
    # The main 2.x machine: BIOS, system, IPMI device, end of table.
    main_structures = [
        bios(0x0000),
        system(0x0001, "Synthetic Systems Inc.", "Server Q3850 Z5 -[Q145AC1]-",
               "07", "KQ12345", "Q145AC1", "Server Q"),
        ipmi_kcs(0x0026, 0xCA2),
        end_of_table(0x007F),
    ]
    table = b"".join(main_structures)
    ep = entry_point_2x(len(table), len(main_structures))
    good = dump_file(ep, table)
    write("smbios27-system.bin", good)

    # The same machine as the kernel shows it: the entry point keeps the
    # physical address, the table file starts with the first structure.
    write("sysfs-smbios_entry_point", entry_point_2x(len(table), len(main_structures),
                                                     address=0x000F0A30))
    write("sysfs-DMI", table)

    # 3.0: no structure count; the table's maximum size also covers an IPMI
    # device placed after the end-of-table structure, which must stay unseen.
    table3 = b"".join([
        system(0x0100, "Synthetic Systems Inc.", "Tower 3 -[Q870XYZ]-", "1.0",
               "S3X000777", "Q870XYZ", "Tower"),
        end_of_table(0x0101),
        ipmi_kcs(0x0102, 0xCA8),
    ])
    write("smbios30-system.bin", dump_file(entry_point_3x(len(table3)), table3))

    # A count of 2: the BIOS and system structures are the whole table, the
    # IPMI device behind them is not part of it.
    write("smbios27-count-two.bin", dump_file(entry_point_2x(len(table), 2), table))

    # Entry points that fail their own checks.
    bad = bytearray(good)
    bad[0x04] ^= 0x01
    write("bad-checksum.bin", bad)
    # The _DMI_ part's own checksum is wrong; the outer one is kept right.
    bad = bytearray(good)
    bad[0x15] ^= 0x01
    bad[0x04] = 0
    bad[0x04] = checksum_byte(bad[0:0x1F])
    write("bad-intermediate-checksum.bin", bad)
    bad = bytearray(good)
    bad[0x10:0x15] = b"_DMX_"
    bad[0x15] = checksum_byte(bad[0x10:0x15] + bad[0x16:0x1F])
    bad[0x04] = 0
    bad[0x04] = checksum_byte(bad[0:0x1F])
    write("bad-intermediate-anchor.bin", bad)
    table3_ep = entry_point_3x(len(table3))
    table3_ep[0x05] ^= 0x80
    write("bad-checksum-30.bin", dump_file(table3_ep, table3))
    write("unknown-anchor.bin", b"_XY_" + good[4:])
    write("short-entry-point.bin", good[:20])
    # Table address beyond the end of the file.
    write("table-beyond-file.bin",
          dump_file(entry_point_2x(len(table), len(main_structures), address=0x4000), table))

    # Tables whose walk must stop early. The entry points are sound.
    cut = len(main_structures[0]) + len(main_structures[1]) + 6
    write("truncated-table.bin", good[:TABLE_OFFSET + cut])

    unterminated = (main_structures[1]
                    + oem_strings(0x0002, "first OEM text", "second")[:-1])
    write("unterminated-strings.bin",
          dump_file(entry_point_2x(len(unterminated), 3), unterminated))

    overlong = main_structures[1] + struct.pack("<BBH", 38, 0x40, 0x0026) + b"\x01\x20"
    write("overlong-structure.bin", dump_file(entry_point_2x(len(overlong), 3), overlong))

    short_length = (main_structures[1] + struct.pack("<BBH", 38, 0x02, 0x0026)
                    + main_structures[2] + main_structures[3])
    write("short-length.bin", dump_file(entry_point_2x(len(short_length), 4), short_length))


if __name__ == "__main__":
    main()
