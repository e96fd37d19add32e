#!/usr/bin/python3
"""Writes smbios.bin of the demo machines beside this script.

Both machines are synthetic: every structure is written here by hand and no
byte comes from a real machine. The files have the layout of
`dmidecode --dump-bin`: an SMBIOS 2.7 entry point at offset 0 whose table
address is 0x20, the structure table from offset 0x20 on. Check them with
`dmidecode --from-dump demo/smbios.bin`.

Run it from anywhere with /usr/bin/python3; it rewrites demo/smbios.bin and
demo-chip/smbios.bin.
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


def bios(handle):
    formatted = struct.pack("<BBHBBQ", 1, 2, 0xE800, 3, 0x0F, 0x80)
    return structure(0, handle, formatted, strings("Demo Firmware", "1.00", "01/01/2026"))


def system(handle, product, serial, sku):
    uuid = bytes(range(0x40, 0x50))
    formatted = struct.pack("<BBBB", 1, 2, 3, 4) + uuid + struct.pack("<BBB", 6, 5, 6)
    return structure(1, handle, formatted,
                     strings("Demo Systems", product, "1.0", serial, sku, "Demo"))


def ipmi_kcs(handle, io_base):
    formatted = struct.pack("<BBBBQBB",
                            0x01,                 # interface type: KCS
                            0x20,                 # IPMI revision 2.0
                            0x20,                 # I2C target address (x2)
                            0xFF,                 # no NV storage device
                            (io_base & ~1) | 1,   # an I/O address
                            (io_base & 1) << 4,
                            0x00)                 # no interrupt
    return structure(38, handle, formatted)


def end_of_table(handle):
    return structure(127, handle, b"")


def dump(structures):
    table = b"".join(structures)
    largest = max(len(s) for s in structures)
    intermediate = bytearray(b"_DMI_" + bytes(1) + struct.pack("<HIHB", len(table), TABLE_OFFSET,
                                                                 len(structures), 0x27))
    intermediate[5] = checksum_byte(intermediate)
    entry = bytearray(b"_SM_" + bytes(1) + struct.pack("<BBBHB", 0x1F, 2, 7, largest, 0) + bytes(5)
                      + intermediate)
    entry[4] = checksum_byte(entry)
    assert len(entry) == 0x1F
    return bytes(entry) + bytes(TABLE_OFFSET - len(entry)) + table


MACHINES = {
    # A machine with a management card and an IPMI controller on KCS.
    "demo": [bios(0x0000), system(0x0001, "Demo Server -[QI01D7Z]-", "DEMO0001", "QI01D7Z"),
             ipmi_kcs(0x0026, 0xCA2), end_of_table(0x007F)],
    # A machine with the integrated processor and no IPMI controller.
    "demo-chip": [bios(0x0000), system(0x0001, "Demo Chip Server -[QS01A2B]-", "DEMO0002", "QS01A2B"),
                  end_of_table(0x007F)],
}


def main():
    for name, structures in MACHINES.items():
        path = os.path.join(HERE, name, "smbios.bin")
        with open(path, "wb") as out:
            out.write(dump(structures))


if __name__ == "__main__":
    main()
