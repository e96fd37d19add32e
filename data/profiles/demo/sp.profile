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

ipmi-driver 1
# Get Device ID: device 0x20, revision 1, firmware 1.00, IPMI 2.0.
ipmi 0x06 0x01 -> cc 0 20 01 01 00 02 BF 00 00 00 01 00
