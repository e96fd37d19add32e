#!/usr/bin/env python3
"""Prints the chipset-register lines of the demo machine's sp.profile
(synthetic): the V4 register and clock replies over IPMI and one chip-error
block of the management card. Bytes are made up: register byte k of chip c
is 0xC0 + 16 * c + k (mod 256)."""

def hexs(bs):
    return " ".join("%02X" % b for b in bs)

lines = ["# Chipset registers (chipwatch, synthetic; made by make_chipwatch.py)."]
# V4: netfn 3Ah cmd 62h, data chip, address bits 23-0; 14 reply data bytes,
# the register in bytes 6-13.
for chip, address in [(0, 0x1000), (0, 0x1008), (0, 0x1010), (1, 0x2000), (2, 0x2000)]:
    req = [chip, (address >> 16) & 0xFF, (address >> 8) & 0xFF, address & 0xFF]
    reg = [(0x10 * chip + (address & 0xFF) + k) & 0xFF for k in range(8)]
    lines.append("ipmi 0x3a 0x62 data %s -> cc 0 %s %s" % (hexs(req), hexs([0] * 6), hexs(reg)))
# The controller's clock: 4B000000h seconds (2009-11-15 13:20:00).
lines.append("ipmi 0x3a 0x6f -> cc 0 4B 00 00 00")
# KRZ chip-error block of card instance 0 (dot 0E 06 = 14.6): time stamp
# 2026-12-15 10:20:30, then 2048 register bytes per chip for chips 0 and 1
# (the rest of the 4096-byte buffer stays "0").
block = [0x01, 26, 12, 15, 10, 20, 30]
for chip in range(2):
    block += [(0xC0 + 16 * chip + k) & 0xFF for k in range(32)] + [0] * (2048 - 32)
block = block[:2100]
lines.append("dot 0 2 14.6 -> pass " + hexs(block))
print("\n".join(lines))
