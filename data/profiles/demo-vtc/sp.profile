tavix-machine-profile 1
# synthetic
# Demo machine: a management controller (VTC) reached through the
# management card (service-processor instance 0), no IPMI controller, and
# an expansion unit of two sides on the card's RS-485 link. Every answer
# below is made up; none comes from a device.

probe dotcommand true
probe spcomm true
instances 1
ipmi-driver 0

# Liveness check of instance 0.
dot 0 2 1.1 -> pass 01
# The card's clock (year since 2000, month, day, weekday, hours, minutes,
# seconds) and its time zone (+120 minutes).
dot 0 2 4.4.1 -> pass 06 0C 1F 00 09 1E 00
dot 0 2 4.4.2 -> pass 78 00

# Dial settings of instance 0: no dial-out entry, one dial-in login.
# Component replies are runs of items: vector id (2 bytes), data length,
# data; a text item's data begins with its maximum length.
dotlist ok
component 4.1.3 0
component 4.1.4 1
# Serial port 1: 115200 baud, no parity, 1 stop bit, modem present, "ATZ",
# enabled, "AT#CID=1", "AT&F", guard time 50, then the seven modem strings.
# Serial port 2 does not answer.
dot 0 2 4.1.2.1.255 -> pass 00 01 01 2F 00 02 01 00 00 03 01 00 00 04 01 00 00 05 04 20 41 54 5A 00 06 01 01 00 07 09 20 41 54 23 43 49 44 3D 31 00 08 05 20 41 54 26 46 00 09 01 32 00 0A 04 10 2B 2B 2B 00 0B 03 10 41 54 00 0C 03 10 5E 4D 00 0D 07 10 41 54 53 30 3D 31 00 0E 07 10 41 54 53 30 3D 30 00 0F 03 10 41 54 00 10 05 10 41 54 48 30
# Dial-in login 1: "vtc-admin", read only without dial back; authority
# levels 0x0001; last login 2006-11-20 08:30:00 (in the card's time zone,
# 4.4.2 above: +120 minutes).
dot 0 2 4.1.4.1.255 -> pass 02 01 0A 10 76 74 63 2D 61 64 6D 69 6E 02 02 01 00 02 03 01 20
dot 0 2 4.1.4.1.9 -> pass 01 00
dot 0 2 4.1.4.1.3 -> pass 06 0B 14 01 08 1E 00

# The event log: read (2) of 3.2 gives the first entry, read next (3) the
# following ones, an empty reply ends it. An entry: year since 2000, month,
# day, weekday, hours, minutes, seconds, severity, 16 bytes of source text
# (NUL-padded), the message and a final NUL.
# Expansion unit 1 attached
dot 0 2 3.2 -> pass 06 0C 1C 04 07 00 00 02 56 54 43 20 43 61 72 64 00 00 00 00 00 00 00 00 45 78 70 61 6E 73 69 6F 6E 20 75 6E 69 74 20 31 20 61 74 74 61 63 68 65 64 00
# Power supply 2 fault
dot 0 3 3.2 -> pass 06 0C 1E 06 16 2D 10 01 56 54 43 20 43 61 72 64 00 00 00 00 00 00 00 00 50 6F 77 65 72 20 73 75 70 70 6C 79 20 32 20 66 61 75 6C 74 00
dot 0 3 3.2 -> pass

# Environmental sensors of the management card, instance 0 (synthetic
# readings). Voltages and temperatures are 16-bit little endian in
# hundredths, fans one byte in percent.
dot 0 2 2.2.1.1 -> pass F4 01
dot 0 2 2.2.1.2 -> pass 4A 01
dot 0 2 2.2.1.3 -> pass B0 04
dot 0 2 2.2.3.1 -> pass 8C 00
dot 0 2 2.1.1.1 -> pass 34 0C
dot 0 2 2.1.1.2 -> pass 98 0D
dot 0 2 2.3.1 -> pass 30
dot 0 2 2.3.2 -> pass 33

# Network settings of instance 0 (synthetic; addresses from 192.0.2.0/24).
# Traps off, SNMPv1 agent off, SNMPv3 agent off; no DNS.
dot 0 2 4.9.3.1.3 -> pass 01
dot 0 2 4.9.3.1.5 -> pass 00
dot 0 2 4.9.3.1.6 -> pass 00
# Interface 1: Ethernet, enabled, static address.
dot 0 2 4.9.1.1.255 -> pass 03 01 01 01 03 02 01 01 03 03 08 3F 76 74 63 2D 73 70 31 03 04 04 C0 00 02 29 03 05 01 05 03 06 01 03 03 07 06 02 00 5E 10 00 31 03 08 01 00 03 09 04 C0 00 02 01 03 0A 06 02 00 5E 10 00 21 03 0B 01 00 03 0C 04 00 00 00 00 03 0D 01 C8 03 0E 04 FF FF FF 00 03 0F 01 02

# LED panel: the management controller's LED bytes, passed through the
# card (path 255.14.5, controller address 01, command D3h and its
# checksum); the LED bytes from byte 2 on. Power (byte 5, bit 7) lit,
# system error and fan dark.
dot 0 0 255.14.5 data 01 02 D3 2D -> pass 01 D3 00 00 00 80 00 00 00 00 00 00 00 00
# The expansion units attached behind instance 0: bits 0 and 1 (units 1
# and 2, the two sides of the first unit).
dot 0 2 21 -> pass 00 03
# Each unit's entry: byte 1 is the RS-485 address of its controller.
dot 0 2 21.1 -> pass 01 21 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00
dot 0 2 21.2 -> pass 02 22 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00
# Side 1: its fault LED (byte 3, bit 0) and power (byte 4, bit 7) lit.
dot 0 0 255.14.5 data 21 02 D3 2D -> pass 21 D3 00 01 80 00 00 00 00 00 00 00
# Side 2: power lit only.
dot 0 0 255.14.5 data 22 02 D3 2D -> pass 22 D3 00 00 80 00 00 00 00 00 00 00
