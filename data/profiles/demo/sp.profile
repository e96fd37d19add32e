tavix-machine-profile 1
# synthetic
# Demo machine: a management card (service-processor instance 0) and an
# IPMI controller. Every answer below is made up; none comes from a device.

probe dotcommand true
probe spcomm true
instances 1

# Liveness check of instance 0.
dot 0 2 1.1 -> pass 01
# The card's clock (year since 2000, month, day, weekday, hours, minutes,
# seconds) and its time zone.
dot 0 2 4.4.1 -> pass 06 0C 1F 00 17 3B 3B
dot 0 2 4.4.2 -> pass C4 FF

# The event log: read (2) of 3.2 gives the first entry, read next (3) the
# following ones, an empty reply ends it. An entry: year since 2000, month,
# day, weekday, hours, minutes, seconds, severity, 16 bytes of source text
# (NUL-padded), the message and a final NUL.
# Power supply 1 restored
dot 0 2 3.2 -> pass 06 0C 1D 06 08 0F 00 02 44 65 6D 6F 20 43 61 72 64 00 00 00 00 00 00 00 50 6F 77 65 72 20 73 75 70 70 6C 79 20 31 20 72 65 73 74 6F 72 65 64 00
# Fan 2 speed below threshold
dot 0 3 3.2 -> pass 06 0C 1E 07 0E 2A 05 01 44 65 6D 6F 20 43 61 72 64 00 00 00 00 00 00 00 46 61 6E 20 32 20 73 70 65 65 64 20 62 65 6C 6F 77 20 74 68 72 65 73 68 6F 6C 64 00
# Management login accepted
dot 0 3 3.2 -> pass 06 0C 1F 01 17 1E 00 00 44 65 6D 6F 20 43 61 72 64 00 00 00 00 00 00 00 4D 61 6E 61 67 65 6D 65 6E 74 20 6C 6F 67 69 6E 20 61 63 63 65 70 74 65 64 00
dot 0 3 3.2 -> pass

# Environmental sensors of the management card, instance 0 (synthetic
# readings; 2.2.3.2, the second voltage regulator, is left unanswered so a
# run shows the skipped reading). Voltages and temperatures are 16-bit
# little endian in hundredths, fans one byte in percent.
dot 0 2 2.2.1.1 -> pass F6 01
dot 0 2 2.2.1.2 -> pass 4B 01
dot 0 2 2.2.1.3 -> pass B7 04
dot 0 2 2.2.1.4 -> pass 48 FB
dot 0 2 2.2.1.5 -> pass 09 FE
dot 0 2 2.2.1.6 -> pass FA 00
dot 0 2 2.2.1.7 -> pass 96 00
dot 0 2 2.2.1.8 -> pass B4 00
dot 0 2 2.2.1.13 -> pass 7D 00
dot 0 2 2.2.3.1 -> pass 91 00
dot 0 2 2.1.1.1 -> pass B8 0B
dot 0 2 2.1.1.2 -> pass DE 0D
dot 0 2 2.1.1.3 -> pass A0 0F
dot 0 2 2.1.1.4 -> pass 80 0C
dot 0 2 2.1.1.5 -> pass 1C 0C
dot 0 2 2.1.1.6 -> pass E4 0C
dot 0 2 2.1.2.1 -> pass 94 11
dot 0 2 2.1.2.2 -> pass F8 11
dot 0 2 2.1.2.3 -> pass 30 11
dot 0 2 2.1.2.4 -> pass 5C 12
dot 0 2 2.1.5.1 -> pass 98 08
dot 0 2 2.1.4.1 -> pass F0 0A
dot 0 2 2.1.4.2 -> pass 54 0B
dot 0 2 2.3.1 -> pass 2D
dot 0 2 2.3.2 -> pass 32
dot 0 2 2.3.3 -> pass 37
dot 0 2 2.3.4 -> pass 3C
dot 0 2 2.3.5 -> pass 28
dot 0 2 2.3.6 -> pass 2A
dot 0 2 2.3.7 -> pass 30
dot 0 2 2.3.8 -> pass 34

ipmi-driver 1
# Get Device ID: device 0x20, revision 1, firmware 1.00, IPMI 2.0.
ipmi 0x06 0x01 -> cc 0 20 01 01 00 02 BF 00 00 00 01 00
# Get Self Test Results: 0x57 (corrupted or inaccessible data or devices)
# with bit 3 set: the SDR repository is empty.
ipmi 0x06 0x04 -> cc 0 57 08
