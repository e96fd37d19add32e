#!/usr/bin/python3
"""Prints the calendar time (UTC) of the chip's time stamps the tests use.

The chip counts seconds since 1990-01-01 00:00:00 as a big-endian 32-bit
number; each output line is "<8 hex digits> <YYYY-MM-DD HH:MM:SS>".
The test runs this script with /usr/bin/python3 and compares our split.
"""

import datetime
import sys

EPOCH = datetime.datetime(1990, 1, 1)
STAMPS = sys.argv[1:] or ["00000000", "12345678", "131D1740", "5ED4BC8D", "FFFFFFFF"]

for stamp in STAMPS:
    when = EPOCH + datetime.timedelta(seconds=int(stamp, 16))
    print(stamp, when.strftime("%Y-%m-%d %H:%M:%S"))
