#!/usr/bin/python3
"""Seeds of the plug-in harnesses' reply inputs, made from the demo machines.

make_seeds.py <source dir> <output dir>

A reply input (PluginFuzz.h) is a machine byte, then records: selector,
length (two bytes, low first), reply bytes. The selector counts the dot,
skarn and ipmi lines of the machine's profile in file order, as the harness
does. For each machine: its byte alone (the demo as it is), and one input per
reply line of the demo with that line's own bytes, so the fuzzer starts
from replies that decode. Also a few system structures for the structure
harness. Everything written is synthetic.
"""
import os
import struct
import sys

src, out = sys.argv[1], sys.argv[2]


def replies(profile_path):
    lines = []
    with open(profile_path) as f:
        for line in f:
            line = line.rstrip('\n')
            if ' -> ' not in line or not line.startswith(('dot ', 'skarn ', 'ipmi ')):
                continue
            left, reply = line.split(' -> ', 1)
            tokens = reply.split()
            if not tokens:
                data = None
            elif tokens[0] == 'pass':
                data = bytes(int(t, 16) for t in tokens[1:] if t != 'claim')
            elif tokens[0] == 'cc':
                data = bytes([int(tokens[1], 0)] + [int(t, 16) for t in tokens[2:]])
            else:
                data = None
            lines.append(data)
    return lines


def write(directory, name, data):
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, name), 'wb') as f:
        f.write(data)


def record(selector, data):
    return bytes([selector % 256]) + struct.pack('<H', len(data)) + data


demo = os.path.join(src, 'data/profiles/demo/sp.profile')
chip = os.path.join(src, 'data/profiles/demo-chip/sp.profile')

# Harness name: the profile of each machine, in the harness's order.
harnesses = {
    'led_replies': [demo] * 8 + [chip],
    'selftest_replies': [demo] * 4 + [chip],
    'sp_config_replies': [demo] + [chip] * 4,
    'chipset_replies': [demo] * 2,
}
for name, machines in harnesses.items():
    directory = os.path.join(out, name)
    seen = set()
    for m, profile in enumerate(machines):
        write(directory, 'machine-%d' % m, bytes([m]))
        if profile in seen:
            continue
        seen.add(profile)
        for k, data in enumerate(replies(profile)):
            if data is not None and k < 256:
                write(directory, 'machine-%d-line-%d' % (m, k), bytes([m]) + record(k, data))

# The event-log readers: byte 0 even for the card, odd for the chip (box id
# from the other bits; the demo chip is box 2, byte 5).
directory = os.path.join(out, 'eventlog_replies')
for pick, profile in ((0, demo), (5, chip)):
    write(directory, 'reader-%d' % pick, bytes([pick]))
    for k, data in enumerate(replies(profile)):
        if data is not None and k < 256:
            write(directory, 'reader-%d-line-%d' % (pick, k), bytes([pick]) + record(k, data))
for box in (0, 1, 3, 4, 5, 6, 7, 8):
    write(directory, 'reader-chip-box-%d' % box, bytes([box * 2 + 1]))


# System structures (type 1): formatted area, then the string set.
def structure(product, serial, formatted=0x1B):
    area = bytearray(max(formatted, 8))
    area[0] = 1
    area[1] = formatted
    area[4] = 1  # manufacturer
    area[5] = 2  # product name
    area[6] = 3  # version
    area[7] = 4  # serial number
    area = area[:formatted]
    strings = b'QORV Demo\0' + product + b'\0' + b'1.0\0' + serial + b'\0\0'
    return bytes(area) + strings


directory = os.path.join(out, 'system_structure')
write(directory, 'mtm', structure(b'Server 346 -[QI01D7Z]-', b'  SN123456  '))
write(directory, 'plain', structure(b'Demo Server', b'SN1'))
write(directory, 'short-area', structure(b'X -[QS01]-', b'', formatted=6))
