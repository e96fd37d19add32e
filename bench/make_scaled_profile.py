#!/usr/bin/env python3
"""Writes a synthetic machine profile with SCALE times the demo machine's
items, for the whole-run benchmark (bench/harvester_run). Made in the
benchmark's temporary directory and removed by it; never committed.

    make_scaled_profile.py --demo <dist>/data/profiles/demo --scale N --out DIR
                           [--grow sensors,log,devices]

With --grow only the named kinds grow; the others stay as in the demo.

What grows, and how far each format lets it:
  - sensors: the management card's readings are a fixed table per service
    processor, so they grow with the number of service processors, which is
    one byte (at most 255): min(N, 255) processors answer every reading;
  - event-log entries: processor 0's log holds N times the demo's entries,
    up to the reader's 4096 entries per processor;
  - device pages: N copies of the demo's device set (demo/devices, written
    again by make_devices.py), numbered on (sg0, sg1, ..., hd0, hd1, ...),
    each copy a device of its own (its SCSI host number and IDE serial
    number differ), so that every copy's instances reach the snapshot; the
    tape and optical drives among the SCSI nodes are the ones -diags tests
    (diag-devices);
  - LEDs do not grow: the machine's LED list is the installed description
    file's fixed table for its machine type, and the LED block is one reply.
The same script at scale 1 gives the baseline, so every scale is made alike.
Prints the counts made ("name value" lines) on standard output."""
import argparse
import os
import shutil
import sys
import tempfile

sys.dont_write_bytecode = True  # nothing is written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "profiles"))
import make_devices  # noqa: E402  (the demo's device set, written by its own script)

MAX_PROCESSORS = 255
MAX_LOG_ENTRIES = 4096
EVENT_LOG_PATH = "3.2"


def demo_devices(into):
    """The demo's device set, written afresh by make_devices.py into `into`."""
    saved = make_devices.HERE
    make_devices.HERE = into
    try:
        make_devices.tape()
        make_devices.disk()
        make_devices.vs160_tape()
        make_devices.quantum_tape()
        make_devices.empty_tape()
        make_devices.optical()
        make_devices.ide_disk()
        make_devices.cdrom()
    finally:
        make_devices.HERE = saved


def node_order(names):
    """Node names in the order the collectors try them (sg0, sg1, ...; hda = 0)."""
    def key(name):
        suffix = name[2:]
        return (name[:2], int(suffix) if suffix.isdigit() else ord(suffix) - ord("a"))
    return sorted(names, key=key)


def read_hex(path):
    """The bytes of a hex-text file as make_devices.py writes them."""
    with open(path) as f:
        return bytearray(int(word, 16) for line in f if not line.startswith("#") for word in line.split())


def make_distinct(node_dir, copy):
    """Copy `copy` of a node as another device, as on a real machine: its
    SCSI address on host adapter `copy` further on, an IDE disk's serial
    number ending in the copy number. Identical copies would share their
    instances' keys, and the collectors keep only the first of those."""
    conf = os.path.join(node_dir, "device.conf")
    with open(conf) as f:
        lines = f.read().split("\n")
    for i, line in enumerate(lines):
        words = line.split()
        if len(words) == 5 and words[0] == "scsi-id":
            words[1] = str(int(words[1]) + copy)
            lines[i] = " ".join(words)
    with open(conf, "w") as f:
        f.write("\n".join(lines))
    identify = os.path.join(node_dir, "identify.hex")
    if os.path.exists(identify):
        data = read_hex(identify)
        raw = bytes(data[20:40])
        serial = bytes(raw[i ^ 1] for i in range(20)).decode().strip()  # words hold their bytes swapped
        serial = (serial + "-%d" % copy)[-20:]
        data[20:40] = make_devices.swapped(serial, 20)
        with open(identify, "w") as f:
            f.write(make_devices.hex_text(bytes(data), "IDENTIFY DEVICE, copy %d" % copy))


def diagnosed(node_dir):
    """Whether -diags tests the SCSI node: a tape (type 1) or optical (type 5) drive."""
    inquiry = os.path.join(node_dir, "inquiry.hex")
    if not os.path.basename(node_dir).startswith("sg") or not os.path.exists(inquiry):
        return False
    data = read_hex(inquiry)
    return bool(data) and (data[0] & 0x1F) in (1, 5)


def devices(demo, out, scale):
    """Copies of the demo's nodes, each a device of its own; the pages, nodes
    and tested drives made count."""
    work = tempfile.mkdtemp(dir=out)
    try:
        demo_devices(work)
        nodes = node_order(os.listdir(work))
        target = os.path.join(out, "devices")
        os.makedirs(target)
        counters = {"sg": 0, "hd": 0}
        pages = 0
        drives = 0
        medium = os.path.join(demo, "devices", "sg3", "medium.img")
        for copy in range(scale):
            for node in nodes:
                kind = node[:2]
                name = "%s%d" % (kind, counters[kind])
                counters[kind] += 1
                shutil.copytree(os.path.join(work, node), os.path.join(target, name))
                if copy:
                    make_distinct(os.path.join(target, name), copy)
                files = os.listdir(os.path.join(work, node))
                pages += sum(1 for f in files if f.startswith("log-") and f != "log-00.hex")
                pages += sum(1 for f in files if f.startswith("smart-"))
                drives += diagnosed(os.path.join(work, node))
                if node == "sg3" and os.path.exists(medium):
                    # The disc is only read by diagnostics; one file serves every
                    # copy. A hard link, as a symbolic one is refused like any
                    # link in a device set; a copy where the two lie apart.
                    image = os.path.join(target, name, "medium.img")
                    try:
                        os.link(medium, image)
                    except OSError:
                        shutil.copyfile(medium, image)
        return pages, counters["sg"] + counters["hd"], drives
    finally:
        shutil.rmtree(work)


def sp_profile(demo, out, processors_scale, log_scale):
    """The demo's sp.profile with its card sections answered by every one of
    min(processors_scale, 255) processors and processor 0's event log
    `log_scale` times as long. Returns (processors, sensor readings answered, log entries)."""
    with open(os.path.join(demo, "sp.profile")) as f:
        lines = f.read().split("\n")
    processors = min(processors_scale, MAX_PROCESSORS)
    first, following = None, []
    body = []
    readings = 0
    for line in lines:
        words = line.split()
        if line.startswith("instances "):
            body.append("instances %d" % processors)
        elif len(words) >= 4 and words[0] == "dot" and words[3] == EVENT_LOG_PATH:
            reply = line.split("->", 1)[1].strip()
            if reply == "pass":
                continue  # the end of the log, written below
            if words[2] == "2":
                first = reply
            else:
                following.append(reply)
        elif len(words) >= 4 and words[0] == "dot" and words[1] == "0":
            # Every processor answers the card's sections alike.
            body.append("dot * " + line.split(None, 2)[2])
            if words[3].startswith("2.") and "-> pass" in line:
                readings += 1
        else:
            body.append(line)
    entries = [first] + following
    total = min(len(entries) * log_scale, MAX_LOG_ENTRIES)
    log = ["# Event log of processor 0, %d entries; the others have none." % total]
    for i in range(total):
        log.append("dot 0 %d %s -> %s" % (2 if i == 0 else 3, EVENT_LOG_PATH, entries[i % len(entries)]))
    log.append("dot 0 3 %s -> pass" % EVENT_LOG_PATH)
    log.append("dot * 2 %s -> pass" % EVENT_LOG_PATH)
    with open(os.path.join(out, "sp.profile"), "w") as f:
        f.write("\n".join(body + log) + "\n")
    return processors, processors * readings, total


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--demo", required=True, help="the installed demo machine directory")
    parser.add_argument("--scale", required=True, type=int)
    parser.add_argument("--out", required=True, help="the new profile directory (must not exist)")
    parser.add_argument("--grow", default="sensors,log,devices", help="the kinds that grow (default all)")
    args = parser.parse_args()
    if args.scale < 1:
        parser.error("--scale must be 1 or more")
    grow = set(args.grow.split(","))
    if not grow <= {"sensors", "log", "devices"}:
        parser.error("--grow takes sensors, log and devices")

    def scale(kind):
        return args.scale if kind in grow else 1

    os.makedirs(args.out)
    for name in ("smbios.bin", "physmem.image"):
        if os.path.exists(os.path.join(args.demo, name)):
            shutil.copyfile(os.path.join(args.demo, name), os.path.join(args.out, name))
    processors, sensors, entries = sp_profile(args.demo, args.out, scale("sensors"), scale("log"))
    pages, nodes, drives = devices(args.demo, args.out, scale("devices"))
    print("processors %d" % processors)
    print("sensors %d" % sensors)
    print("log-entries %d" % entries)
    print("device-nodes %d" % nodes)
    print("device-pages %d" % pages)
    print("diag-devices %d" % drives)
    print("leds-scaled 0")


if __name__ == "__main__":
    main()
