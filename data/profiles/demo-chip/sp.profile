tavix-machine-profile 1
# synthetic
# Demo machine: the integrated service processor, no management card and
# no IPMI controller. Every answer below is made up.

probe skarn true
probe wdnstop true
box-id 2
ipmi-driver 0

# The event log (box 2): the first-entry command 0x90, then next-entry
# commands 0x10 until a reply too short to hold an entry. An entry: two
# header bytes, seconds since 1990 (big-endian), the entry type, its data
# and a last byte.
# Fans: fan 2 of three missing.
skarn 0x90 -> pass 90 00 1F AB 16 10 A2 07 05 00 EE
# Power supplies: both present and in order.
skarn 0x10 -> pass 90 00 1F AC 7C A8 A3 03 03 03 00 EE
# Temperatures: CPU 1 at its warning threshold.
skarn 0x10 -> pass 90 00 1F AD E3 4F A4 02 00 00 00 EE
# External entry: BIOS event code 00019501.
skarn 0x10 -> pass 90 00 1F AE EA EC E1 30 30 30 31 39 35 30 31 00
skarn 0x10 -> pass 90 00 00

# Environmental sensors of the integrated processor, Velmar layout
# (synthetic). Byte 0 is the reply's length byte; voltages are 16-bit big
# endian in hundredths from byte 4, fans 16-bit big endian RPM from byte 6
# (byte 3 fans expected, byte 4 installed), temperatures one byte each in
# degrees from byte 6.
skarn 0xA6 -> pass 12 A6 00 00 04 BA 01 F6 01 4B 00 FA 00 96 00 7D 00 8C
skarn 0xA2 -> pass 10 A2 03 05 05 00 0B B8 0C 1C 0B 86 0B EA 0B C2
skarn 0xA4 -> pass 0A A4 00 00 00 00 18 29 2B 1E

# Self test (command 0xA0): bits 0, 2 and 5 of byte 2 set (flash error,
# RAM error, software self test).
skarn 0xA0 -> pass A0 00 25 00

# LED panel (command 0xED): the LED bytes from byte 2 on; system error
# (byte 5, bit 0) and power (byte 7, bit 7) lit, the fan LED dark.
skarn 0xED -> pass 00 00 00 00 00 01 00 80 00 00 00 00 00 00
