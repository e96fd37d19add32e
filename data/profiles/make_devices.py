#!/usr/bin/env python3
"""Writes demo/devices/, the synthetic device set of the demo machine, for
the fake device target: a DAT Gen5 tape on sg0, a SCSI disk on sg1, a tape
drive without a cartridge on sg2, a DVD drive on sg3, a VS160 tape on sg4, a
Quantum tape on sg5, an IDE disk with SMART data on hda and an IDE CD-ROM
drive on hdb. No byte of it comes from real hardware. Run it from anywhere;
it rewrites the files.

With --medium <file> it makes the disc in sg3's drive instead: a small ISO
image (xorriso), written at build time beside the installed set."""
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "demo", "devices")


def hex_text(data, comment):
    lines = ["# " + comment, "# synthetic, written by make_devices.py"]
    for i in range(0, len(data), 16):
        lines.append(" ".join("%02x" % b for b in data[i:i + 16]))
    return "\n".join(lines) + "\n"


def write(node, name, text):
    os.makedirs(os.path.join(HERE, node), exist_ok=True)
    with open(os.path.join(HERE, node, name), "w") as f:
        f.write(text)


def inquiry(pdt, vendor, product, revision):
    b = bytearray(36)
    b[0] = pdt
    b[1] = 0x80 if pdt == 1 else 0
    b[2] = 0x05  # SPC-3
    b[3] = 0x02
    b[4] = 31
    b[8:16] = vendor.ljust(8).encode()
    b[16:32] = product.ljust(16).encode()
    b[32:36] = revision.ljust(4).encode()
    return bytes(b)


def page(code, parameters):
    body = bytearray()
    for number, control, value in parameters:
        body += number.to_bytes(2, "big") + bytes([control, len(value)]) + value
    return bytes([code, 0]) + len(body).to_bytes(2, "big") + bytes(body)


def counters(code, values):
    return page(code, [(i, 0x60, v.to_bytes(4, "big")) for i, v in enumerate(values)])


def supported(codes):
    return bytes([0, 0]) + len(codes).to_bytes(2, "big") + bytes(codes)


def swapped(text, length):
    raw = text.ljust(length).encode()
    out = bytearray(length)
    for i in range(0, length, 2):
        out[i], out[i + 1] = raw[i + 1], raw[i]
    return bytes(out)


def with_checksum(sector):
    sector = bytearray(sector)
    sector[511] = (-sum(sector[:511])) & 0xFF
    return bytes(sector)


def tape():
    write("sg0", "device.conf", "# synthetic DAT Gen5 tape drive\nscsi-id 2 0 5 0\n")
    write("sg0", "inquiry.hex", hex_text(inquiry(0x01, "QDRIVE", "DAT160 Gen5", "W2A1"), "standard INQUIRY: tape"))
    write("sg0", "log-00.hex",
          hex_text(supported([0x00, 0x02, 0x03, 0x06, 0x07, 0x0C, 0x0D, 0x2E]), "supported log pages"))
    write("sg0", "log-02.hex", hex_text(counters(0x02, [12, 3, 0, 15, 4096, 2, 1]), "write error counters"))
    write("sg0", "log-03.hex", hex_text(counters(0x03, [7, 1, 0, 8, 8192, 1, 0]), "read error counters"))
    write("sg0", "log-06.hex", hex_text(page(0x06, [(0, 0x60, (5).to_bytes(2, "big"))]), "non-medium errors"))
    write("sg0", "log-0d.hex", hex_text(page(0x0D, [(0, 0x03, bytes([0, 31])), (1, 0x03, bytes([0, 55]))]),
                                        "temperature"))
    events = [(1, 0x01, b"Write retry at block 4711"), (2, 0x01, b"Read retry at block 815")]
    write("sg0", "log-07.hex", hex_text(page(0x07, events), "last n error events"))
    sequential = [(0, 0x60, (123456789).to_bytes(8, "big")), (1, 0x60, (120000000).to_bytes(8, "big")),
                  (2, 0x60, (98765432).to_bytes(8, "big")), (3, 0x60, (99000000).to_bytes(8, "big")),
                  (0x100, 0x60, (42).to_bytes(4, "big"))]
    write("sg0", "log-0c.hex", hex_text(page(0x0C, sequential), "sequential-access device"))
    flags = [(n, 0xC0, bytes([1 if n == 20 else 0])) for n in range(1, 65)]
    write("sg0", "log-2e.hex", hex_text(page(0x2E, flags), "TapeAlert: flag 20 (clean now) set"))


def error_counters(code, values):
    """A write (2) or read (3) error counter page: parameters 0-6, the bytes
    processed (parameter 5) eight bytes wide, the others four."""
    return page(code, [(i, 0x60, v.to_bytes(8 if i == 5 else 4, "big")) for i, v in enumerate(values)])


def decoded_tape(node, address, vendor, product, revision, figures):
    """A tape drive with every page the decoded-page classes translate:
    write and read errors, non-medium errors, the last error events, the
    sequential-access counters, temperature and TapeAlert."""
    write(node, "device.conf", "# synthetic %s tape drive\nscsi-id %s\n" % (product, address))
    write(node, "inquiry.hex", hex_text(inquiry(0x01, vendor, product, revision), "standard INQUIRY: tape"))
    write(node, "log-00.hex",
          hex_text(supported([0x00, 0x02, 0x03, 0x06, 0x07, 0x0C, 0x0D, 0x2E]), "supported log pages"))
    write(node, "log-02.hex", hex_text(error_counters(0x02, figures["write"]), "write error counters"))
    write(node, "log-03.hex", hex_text(error_counters(0x03, figures["read"]), "read error counters"))
    write(node, "log-06.hex", hex_text(page(0x06, [(0, 0x60, figures["nonmedium"].to_bytes(2, "big"))]),
                                       "non-medium errors"))
    write(node, "log-07.hex", hex_text(page(0x07, [(i + 1, 0x01, text) for i, text in enumerate(figures["events"])]),
                                       "last n error events"))
    sequential = [(i, 0x60, v.to_bytes(8, "big")) for i, v in enumerate(figures["sequential"])]
    write(node, "log-0c.hex", hex_text(page(0x0C, sequential), "sequential-access device"))
    temperature = [(0, 0x03, bytes([0, figures["temperature"][0]])), (1, 0x03, bytes([0, figures["temperature"][1]]))]
    write(node, "log-0d.hex", hex_text(page(0x0D, temperature), "temperature"))
    flags = [(n, 0xC0, bytes([1 if n in figures["alerts"] else 0])) for n in range(1, 65)]
    alerts = ", ".join(str(n) for n in figures["alerts"])
    write(node, "log-2e.hex", hex_text(page(0x2E, flags),
                                       "TapeAlert: " + ("flag " + alerts + " set" if alerts else "no flag set")))


def vs160_tape():
    # Healthy: a few corrected errors, no TapeAlert flag.
    decoded_tape("sg4", "4 0 2 0", "QDRIVE", "VS160 TAPE", "3A1C", {
        "write": [40, 6, 2, 46, 46, 80000000000, 0],
        "read": [25, 3, 1, 28, 28, 64000000000, 0],
        "nonmedium": 1,
        "events": [b"Write retry at block 90210"],
        "sequential": [80000000000, 40000000000, 32000000000, 64000000000],
        "temperature": (34, 50),
        "alerts": []})


def quantum_tape():
    # Worn in: more rewrites and rereads, one uncorrected read error and
    # TapeAlert flag 21 (clean periodic).
    decoded_tape("sg5", "4 0 3 0", "QUANTUM", "QX800 TAPE", "V412", {
        "write": [310, 44, 27, 354, 354, 1200000000000, 0],
        "read": [198, 21, 12, 219, 219, 950000000000, 1],
        "nonmedium": 3,
        "events": [b"Read error at block 1048576", b"Rewrite at block 2097152", b"Cleaning requested"],
        "sequential": [1200000000000, 800000000000, 700000000000, 950000000000],
        "temperature": (41, 55),
        "alerts": [21]})


def disk():
    write("sg1", "device.conf", "# synthetic SCSI disk\nscsi-id 2 0 1 0\n")
    write("sg1", "inquiry.hex", hex_text(inquiry(0x00, "QDISK", "SAS 300GB 15K", "B104"), "standard INQUIRY: disk"))
    write("sg1", "log-00.hex", hex_text(supported([0x00, 0x0D]), "supported log pages"))
    temperature = [(0, 0x03, bytes([0, 38])), (1, 0x03, bytes([0, 65]))]
    write("sg1", "log-0d.hex", hex_text(page(0x0D, temperature), "temperature"))


def ide_disk():
    identify = bytearray(512)
    identify[0] = 0x40
    identify[20:40] = swapped("  QD80A1234567", 20)
    identify[46:54] = swapped("3.AA", 8)
    identify[54:94] = swapped("QDISK IDE 80GB", 40)
    write("hda", "device.conf", "# synthetic IDE disk: healthy SMART status\nstatus 4f c2\n")
    write("hda", "identify.hex", hex_text(bytes(identify), "IDENTIFY DEVICE"))
    # id, flags, current, worst, raw; thresholds beside them
    attributes = [(1, 0x000F, 100, 99, 0, 6), (5, 0x0033, 100, 100, 2, 36), (9, 0x0032, 92, 92, 7341, 0),
                  (194, 0x0022, 62, 48, 38, 0), (197, 0x0012, 100, 100, 1, 0)]
    data = bytearray(512)
    thresholds = bytearray(512)
    data[0:2] = (16).to_bytes(2, "little")
    thresholds[0:2] = (16).to_bytes(2, "little")
    for i, (aid, flags, current, worst, raw, limit) in enumerate(attributes):
        at = 2 + 12 * i
        data[at] = aid
        data[at + 1:at + 3] = flags.to_bytes(2, "little")
        data[at + 3] = current
        data[at + 4] = worst
        data[at + 5:at + 11] = raw.to_bytes(6, "little")
        thresholds[at] = aid
        thresholds[at + 1] = limit
    data[362] = 0x82  # off-line collection completed
    data[363] = 0x00  # last self-test passed
    write("hda", "smart-data.hex", hex_text(with_checksum(data), "SMART READ DATA"))
    write("hda", "smart-thresholds.hex", hex_text(with_checksum(thresholds), "SMART READ ATTRIBUTE THRESHOLDS"))
    log = bytearray(512)
    log[0] = 1
    log[1] = 2  # structure 2 written last
    for k, (lba, hours, command) in enumerate([(0x001234, 1200, 0xC8), (0x00ABCD, 7300, 0xCA)]):
        s = 2 + 90 * k
        for c in range(5):
            cmd = s + 12 * c
            log[cmd + 1] = 0x00
            log[cmd + 2] = 0x08
            log[cmd + 3:cmd + 6] = (lba + c).to_bytes(3, "little")
            log[cmd + 6] = 0xE0
            log[cmd + 7] = command
            log[cmd + 8:cmd + 12] = (60000 * (c + 1) + 5).to_bytes(4, "little")  # ms since power-on
        e = s + 60
        log[e + 1] = 0x40  # uncorrectable
        log[e + 2] = 0x08
        log[e + 3:e + 6] = (lba + 4).to_bytes(3, "little")
        log[e + 6] = 0xE0
        log[e + 7] = 0x51
        log[e + 27] = 0x01
        log[e + 28:e + 30] = hours.to_bytes(2, "little")
    log[452:454] = (2).to_bytes(2, "little")
    write("hda", "smart-log-01.hex", hex_text(with_checksum(log), "SMART summary error log"))


def empty_tape():
    write("sg2", "device.conf", "# synthetic LTO tape drive without a cartridge\nscsi-id 2 0 6 0\n"
          "sgio 00 check 70 02 3a 00   # TEST UNIT READY: medium not present\n")
    write("sg2", "inquiry.hex", hex_text(inquiry(0x01, "QDRIVE", "LTO5 HH", "C7Q1"), "standard INQUIRY: tape"))
    write("sg2", "log-00.hex", hex_text(supported([0x00, 0x2E]), "supported log pages"))
    flags = [(n, 0xC0, bytes([0])) for n in range(1, 65)]
    write("sg2", "log-2e.hex", hex_text(page(0x2E, flags), "TapeAlert: no flag set"))


# The disc in sg3: 184 blocks of 2048 bytes (an ISO image of one small file).
DISC_BLOCKS = 184
DISC_BLOCK_BYTES = 2048


def optical():
    write("sg3", "device.conf", "# synthetic DVD drive with a data disc (medium.img is made at build time)\n"
          "scsi-id 3 0 0 0\n")
    write("sg3", "inquiry.hex", hex_text(inquiry(0x05, "QOPTIC", "DVD-RW DL", "1.02"), "standard INQUIRY: optical"))
    capacity = (DISC_BLOCKS - 1).to_bytes(4, "big") + DISC_BLOCK_BYTES.to_bytes(4, "big")
    write("sg3", "capacity.hex", hex_text(capacity, "READ CAPACITY: last block, block length"))
    toc = bytes([0, 18, 1, 1]) + bytes([0, 0x14, 1, 0]) + (0).to_bytes(4, "big") + \
        bytes([0, 0x14, 0xAA, 0]) + DISC_BLOCKS.to_bytes(4, "big")
    write("sg3", "toc.hex", hex_text(toc, "READ TOC: one data track and the lead-out"))


def medium(out):
    """The ISO image of sg3's disc, at least DISC_BLOCKS blocks long."""
    work = tempfile.mkdtemp()
    try:
        root = os.path.join(work, "disc")
        os.makedirs(root)
        with open(os.path.join(root, "README.TXT"), "w") as f:
            f.write("Synthetic disc of the demo machine's DVD drive.\n")
        env = dict(os.environ, SOURCE_DATE_EPOCH="1700000000")
        image = os.path.join(work, "medium.img")
        subprocess.run(["xorriso", "-as", "mkisofs", "-quiet", "-V", "DEMO_DISC", "-o", image, root],
                       check=True, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        size = os.path.getsize(image)
        if size < DISC_BLOCKS * DISC_BLOCK_BYTES:
            with open(image, "ab") as f:
                f.write(bytes(DISC_BLOCKS * DISC_BLOCK_BYTES - size))
        os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
        shutil.copyfile(image, out)
    finally:
        shutil.rmtree(work)


def cdrom():
    write("hdb", "device.conf", "# synthetic IDE CD-ROM drive\ncdrom yes\n")


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--medium":
        medium(sys.argv[2])
        sys.exit(0)
    tape()
    disk()
    empty_tape()
    optical()
    vs160_tape()
    quantum_tape()
    ide_disk()
    cdrom()
