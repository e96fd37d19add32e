#!/usr/bin/python3
"""Writes smbios.bin of the demo machines beside this script.

All machines are synthetic: every structure is written here by hand and no
byte comes from a real machine. The files have the layout of
`dmidecode --dump-bin`: an SMBIOS 2.7 entry point at offset 0 whose table
address is 0x20, the structure table from offset 0x20 on. Check them with
`dmidecode --from-dump demo/smbios.bin`.

Run it from anywhere with /usr/bin/python3; it rewrites demo/smbios.bin,
demo-chip/smbios.bin and demo-vtc/smbios.bin. The layout comes from smbios_dump.py beside it.
"""

import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True
sys.path.insert(0, HERE)
from smbios_dump import dump, end_of_table, ipmi_kcs, strings, structure  # noqa: E402


def bios(handle):
    formatted = struct.pack("<BBHBBQ", 1, 2, 0xE800, 3, 0x0F, 0x80)
    return structure(0, handle, formatted, strings("Demo Firmware", "1.00", "01/01/2026"))


def system(handle, product, serial, sku):
    uuid = bytes(range(0x40, 0x50))
    formatted = struct.pack("<BBBB", 1, 2, 3, 4) + uuid + struct.pack("<BBB", 6, 5, 6)
    return structure(1, handle, formatted,
                     strings("Demo Systems", product, "1.0", serial, sku, "Demo"))


MACHINES = {
    # A machine with a management card and an IPMI controller on KCS.
    "demo": [bios(0x0000), system(0x0001, "Demo Server -[QI01D7Z]-", "DEMO0001", "QI01D7Z"),
             ipmi_kcs(0x0026, 0xCA2), end_of_table(0x007F)],
    # A machine with the integrated processor and no IPMI controller.
    "demo-chip": [bios(0x0000), system(0x0001, "Demo Chip Server -[QS01A2B]-", "DEMO0002", "QS01A2B"),
                  end_of_table(0x007F)],
    # A machine whose management controller is reached through its
    # management card, with no IPMI controller.
    "demo-vtc": [bios(0x0000), system(0x0001, "Demo VTC Server -[QV01E3K]-", "DEMO0003", "QV01E3K"),
                 end_of_table(0x007F)],
}


def main():
    for name, structures in MACHINES.items():
        path = os.path.join(HERE, name, "smbios.bin")
        with open(path, "wb") as out:
            out.write(dump(structures))


if __name__ == "__main__":
    main()
