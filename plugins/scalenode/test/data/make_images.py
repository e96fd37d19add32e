#!/usr/bin/python3
"""Writes the physical-memory images of the scalability-port collector.

Every image is synthetic: the bytes are laid out here by hand after the port
table the firmware leaves in the extended BIOS data area; no byte comes from
a real machine. Images are physmem.image text (see platform/physread/include/physread/PhysRead.h):
a comment line saying "synthetic", then "@<hex address>" segments of hex bytes.

Run it from anywhere with /usr/bin/python3; it rewrites the *.image files
beside itself and data/profiles/demo/physmem.image.
"""

import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
DEMO = os.path.join(HERE, "..", "..", "..", "..", "data", "profiles", "demo", "physmem.image")

EBDA = 0x9FC00           # the area's base: the BIOS data word at 0x40C holds it << 12
FIRST_BLOCK = 0x180      # the walk starts here, relative to the base
ID_REGISTER = 0x8C0A0    # the chip identification register, relative to chip 0's base
NONE = 0xFF              # no cable at this port


class Image:
    def __init__(self):
        self.segments = []

    def put(self, address, data):
        self.segments.append((address, bytes(data)))

    def text(self, title):
        lines = ["# synthetic: " + title, "# written by plugins/scalenode/test/data/make_images.py"]
        for address, data in sorted(self.segments):
            lines.append("@%X" % address)
            for i in range(0, len(data), 16):
                lines.append(" ".join("%02X" % b for b in data[i:i + 16]))
        return "\n".join(lines) + "\n"


def scal(chip, base, peers, node=None):
    """A scalability entry: peers is three (chip, port) pairs; node only in version 3."""
    data = struct.pack("<BI", chip, base)
    for peer_chip, peer_port in peers:
        data += bytes([peer_chip, peer_port])
    if node is not None:
        data += bytes([node])
    return data


def rio(version, chip, base, rtype, attribute, peers, node=1):
    """A remote I/O entry of the version's size; node only in version 3."""
    data = struct.pack("<BIBB", chip, base, rtype, attribute)
    for peer_chip, peer_port in peers:
        data += bytes([peer_chip, peer_port])
    if version == 2:
        data += bytes(2)
    if version == 3:
        data += bytes(3) + bytes([node])
    return data


def table(version, scal_entries, rio_entries, link=0):
    data = struct.pack("<H2sBBB", link, b"RG", version, len(scal_entries), len(rio_entries))
    return data + b"".join(scal_entries) + b"".join(rio_entries)


def machine(tables, size_kb=1, base=EBDA, ebda_length=None):
    """The BIOS data word and the area holding the given {offset: bytes} blocks."""
    image = Image()
    image.put(0x40C, struct.pack("<I", base << 12))
    length = ebda_length if ebda_length is not None else max(1024, size_kb * 1024)
    area = bytearray(length)
    area[0] = size_kb
    for offset, block in tables.items():
        area[offset:offset + len(block)] = block
    image.put(base, area[:length])
    return image


def registers(image, chip_base, words):
    """Little-endian words at chip_base + offset, for each (offset, value)."""
    for offset, value in words:
        image.put(chip_base + offset, struct.pack("<I", value))


CHIP0 = 0x01000000
CHIP1 = 0x01200000


def fixtures():
    out = {}

    # Version 1: two scalability chips and one remote I/O chip of type 2.
    # Chip 1's port 0 goes to chip 0's port 2; chip 0's port 0 names a chip
    # that no entry lists.
    t = table(1, [scal(0, CHIP0, [(7, 0), (NONE, NONE), (1, 0)]),
                  scal(1, CHIP1, [(0, 2), (NONE, NONE), (NONE, NONE)])],
              [rio(1, 0, 0x02000000, 2, 0x11, [(NONE, NONE), (NONE, NONE)])])
    out["v1.image"] = ("version 1 table, two scalability chips, one remote I/O chip",
                       machine({FIRST_BLOCK: t}))

    # Version 3 on a Bexter chip whose identification word has a non-zero
    # revision, with registers for the selectors; a remote I/O chip of type 2
    # on node 5 and one of type 2 on node 1 (record 24).
    t = table(3, [scal(0, CHIP0, [(NONE, NONE)] * 3, node=2)],
              [rio(3, 0, 0x02000000, 2, 0x22, [(NONE, NONE), (NONE, NONE)], node=5),
               rio(3, 1, 0x02100000, 2, 0x23, [(NONE, NONE), (NONE, NONE)], node=1)])
    image = machine({FIRST_BLOCK: t})
    registers(image, CHIP0, [(ID_REGISTER, 0x0001103E), (ID_REGISTER + 4, 0x0),
                             (0x80000 + 0x881A0 + 4, 0x11223344),   # selector 9, port 1
                             (0x80000 + 0x881B0 + 4, 0x55667788),   # selector 10, port 1
                             (0x80000 + 0xB80 + 32, 0xA1B2C3D4),    # selector 11, port 1: high word
                             (0x80000 + 0xB80 + 36, 0x0)])
    out["v3-bexter.image"] = ("version 3 table on a Bexter chip with registers", image)

    # Version 2 on a Quillon chip (revision 1) with a remote I/O chip of type 4
    # (big-endian registers, low word first).
    t = table(2, [scal(0, CHIP0, [(NONE, NONE)] * 3)],
              [rio(2, 0, 0x02000000, 2, 0, [(NONE, NONE), (NONE, NONE)]),
               rio(2, 3, 0x03000000, 4, 0, [(NONE, NONE), (NONE, NONE)])])
    image = machine({FIRST_BLOCK: t})
    registers(image, CHIP0, [(ID_REGISTER, 0x00011031), (ID_REGISTER + 4, 0x0),
                             (0x80000 + 0x900 + 8, 0xCAFE0001),     # selector 9, port 1: high word
                             (0x80000 + 0x900 + 12, 0x12345678)])   # low word
    registers(image, 0x03000000, [(0x900, 0x44332211), (0x904, 0x0)])  # selector 9, port 40
    out["v2-quillon.image"] = ("version 2 table on a Quillon chip with registers", image)

    # The walk: a first block whose link is 0, an area of size 0, a chain
    # that comes back to its first block, a table beyond the area's size.
    out["link0.image"] = ("a first block without tag and link 0", machine({FIRST_BLOCK: bytes(4)}))
    out["size0.image"] = ("an area whose size byte is 0",
                          machine({FIRST_BLOCK: table(1, [scal(0, CHIP0, [(NONE, NONE)] * 3)], [])}, size_kb=0))
    out["circular.image"] = ("two blocks linked to each other",
                             machine({FIRST_BLOCK: struct.pack("<HH", 0x200, 0),
                                      0x200: struct.pack("<HH", FIRST_BLOCK, 0)}))
    far = table(1, [scal(0, CHIP0, [(NONE, NONE)] * 3)], [])
    for size in (1, 2):
        out["past1k-size%d.image" % size] = (
            "a table at 0x500 behind a link, area size %d KiB" % size,
            machine({FIRST_BLOCK: struct.pack("<HH", 0x500, 0), 0x500: far}, size_kb=size, base=0x90000,
                    ebda_length=2048))

    # Entries the table cannot hold: scalability chip 30; remote I/O type 9
    # and type 2 on node 0 (record 20).
    t = table(1, [scal(30, CHIP0, [(NONE, NONE)] * 3), scal(0, CHIP0, [(NONE, NONE)] * 3)], [])
    out["chip30.image"] = ("a scalability entry for chip 30", machine({FIRST_BLOCK: t}))
    t = table(3, [scal(0, CHIP0, [(NONE, NONE)] * 3, node=1)],
              [rio(3, 0, 0x02000000, 9, 0, [(NONE, NONE)] * 2, node=1),
               rio(3, 1, 0x02000000, 2, 0, [(NONE, NONE)] * 2, node=0)])
    out["badrio.image"] = ("remote I/O entries of type 9 and of type 2 on node 0", machine({FIRST_BLOCK: t}))
    t = table(4, [scal(0, CHIP0, [(NONE, NONE)] * 3)], [])
    out["version4.image"] = ("a table of version 4", machine({FIRST_BLOCK: t}))
    t = table(1, [scal(0, CHIP0, [(NONE, NONE)] * 3), scal(1, CHIP1, [(NONE, NONE)] * 3)], [])
    out["truncated.image"] = ("a table whose second entry is missing from memory",
                              machine({FIRST_BLOCK: t}, ebda_length=FIRST_BLOCK + 7 + 11))

    # Register bases the reader must not use, and a missing register.
    t = table(3, [scal(0, 0x000F0000, [(NONE, NONE)] * 3, node=1)],
              [rio(3, 0, 0x02000000, 2, 0, [(NONE, NONE)] * 2, node=1)])
    image = machine({FIRST_BLOCK: t})
    registers(image, 0x000F0000, [(ID_REGISTER, 0x0000103E), (ID_REGISTER + 4, 0)])
    out["lowbase.image"] = ("registers below 1 MiB", image)
    t = table(3, [scal(0, CHIP0, [(NONE, NONE)] * 3, node=1)],
              [rio(3, 0, 0x02000000, 2, 0, [(NONE, NONE)] * 2, node=1)])
    out["noregs.image"] = ("a table whose chip registers are missing from memory", machine({FIRST_BLOCK: t}))

    # Port maps: one scalability chip and nothing else.
    t = table(1, [scal(0, CHIP0, [(NONE, NONE)] * 3)], [])
    out["onechip.image"] = ("one scalability chip", machine({FIRST_BLOCK: t}))

    # Family 21 shifts: remote I/O chip 1 on node 2 cabled to chip 0 (record
    # 24); chip 2 on node 0 likewise. The big variant adds a node 5.
    for big in (False, True):
        scals = [scal(0, CHIP0, [(NONE, NONE)] * 3, node=1), scal(1, CHIP1, [(NONE, NONE)] * 3, node=2)]
        if big:
            scals.append(scal(2, 0x01400000, [(NONE, NONE)] * 3, node=5))
        t = table(3, scals,
                  [rio(3, 0, 0x02000000, 2, 0, [(NONE, NONE)] * 2, node=1),
                   rio(3, 1, 0x02100000, 2, 0, [(0, 0), (NONE, NONE)], node=2),
                   rio(3, 2, 0x02200000, 4, 0, [(0, 0), (NONE, NONE)], node=0)])
        image = machine({FIRST_BLOCK: t})
        registers(image, CHIP0, [(ID_REGISTER, 0x0000103E), (ID_REGISTER + 4, 0)])
        out["family21%s.image" % ("-big" if big else "")] = (
            "Bexter machine with cabled remote I/O chips" + (" and a node 5" if big else ""), image)
    return out


def demo():
    """Two Ruvane nodes with their two cables swapped: 0-4 and 1-3 instead of
    0-3 and 1-4; one remote I/O chip per node, without cables."""
    t = table(3, [scal(0, CHIP0, [(1, 1), (1, 0), (NONE, NONE)], node=1),
                  scal(1, CHIP1, [(0, 1), (0, 0), (NONE, NONE)], node=2)],
              [rio(3, 0, 0x02000000, 2, 0, [(NONE, NONE)] * 2, node=1),
               rio(3, 1, 0x02100000, 2, 0, [(NONE, NONE)] * 2, node=2)])
    image = machine({FIRST_BLOCK: t})
    registers(image, CHIP0, [(ID_REGISTER, 0x0000103E), (ID_REGISTER + 4, 0)])
    return image


def main():
    for name, (title, image) in fixtures().items():
        with open(os.path.join(HERE, name), "w") as f:
            f.write(image.text(title))
    with open(DEMO, "w") as f:
        f.write(demo().text("demo machine: two Ruvane nodes, cables swapped"))


if __name__ == "__main__":
    main()
