#!/usr/bin/env python3
"""Writes winlog-snapshot.xml: a SYNTHETIC result file (no real machine was
read) holding the System event log of a Windows machine, for a run of
`harvester -b -i winlog-snapshot.xml -v` whose report shows the event-log
view. It holds the class declarations of the system's schema
(data/schema/*.xml), the computer system, operating system and data-source
records that reading a result file needs, one core log record (the
collection time), and three System log events of their own times: one
with six data bytes, one without data and one whose texts hold markup.

Run it again after the schema changes:
    python3 consumers/html/test/data/make_winlog_snapshot.py
"""
import importlib.util
import os

HERE = os.path.dirname(os.path.abspath(__file__))
# The schema declarations and the XML pieces, as the RAID snapshot makes them.
_SPEC = importlib.util.spec_from_file_location(
    "make_snapshot", os.path.join(HERE, "..", "..", "..", "..", "plugins", "arrayreview", "test", "data",
                                  "make_snapshot.py"))
_RAID = importlib.util.module_from_spec(_SPEC)
_SPEC.loader.exec_module(_RAID)
declarations, prop, instance, strings = _RAID.declarations, _RAID.prop, _RAID.instance, _RAID.strings

STAMP = "20110302070509.000000+060"


def byte_array(name, values):
    return '<PROPERTY.ARRAY NAME="%s" TYPE="uint8">\n<VALUE.ARRAY>\n%s</VALUE.ARRAY>\n</PROPERTY.ARRAY>\n' % (
        name, "".join("<VALUE>%d</VALUE>\n" % v for v in values))


def instances():
    out = []
    add = out.append
    host = "winlog-demo"
    add(strings("QORVEX_ComputerSystem", CreationClassName="QORVEX_ComputerSystem", Name=host,
                MachineTypeModel="0000WLOG", SerialNumber="SYNTH002"))
    add(instance("QORVEX_OperatingSystem",
                 prop("CSCreationClassName", "QORVEX_ComputerSystem") + prop("CSName", host) +
                 prop("CreationClassName", "QORVEX_OperatingSystem") + prop("Name", "Windows") +
                 prop("OSType", 58, "uint16")))
    add(strings("QORVEX_DataSource", Name="Harvester", MajorVersion="2"))
    add(instance("QORVEX_TAVIXLogRecord",
                 prop("CreationClassName", "QORVEX_TAVIXLogRecord") +
                 prop("LogCreationClassName", "QORVEX_TAVIXMessageLog") + prop("LogName", "TAVIX") +
                 prop("RecordID", "0") + prop("MessageTimestamp", STAMP, "datetime") +
                 prop("Message", "Collection started") + prop("Type", 2, "uint16")))
    # (record, time, type, source, event id, message, data bytes)
    events = [("101", "20110301221500.000000+060", 1, "disk", "11", "The device did not respond.",
               [1, 2, 3, 4, 0x0a, 0xff]),
              ("102", "20110302064000.000000+060", 4, "w32time", "35", "Clock <corrected> by drift", None),
              ("103", "20110302070000.000000+060", 4, "backup", "7036", 'Service "backup" started.', [0x10, 0xff])]
    for record, stamp, kind, source, event, message, data in events:
        add(instance("QORVEX_WindowsSystemEventLogRecord",
                     prop("CreationClassName", "QORVEX_WindowsSystemEventLogRecord") +
                     prop("LogCreationClassName", "QORVEX_WindowsSystemEventLog") + prop("LogName", "System") +
                     prop("RecordID", record) + prop("MessageTimestamp", stamp, "datetime") +
                     prop("Message", message) + prop("EventID", event) + prop("Type", kind, "uint16") +
                     prop("SourceName", source) + (byte_array("BinaryData", data) if data else "")))
    return "".join(out)


def main():
    text = ('<?xml version="1.0" encoding="utf-8" ?>\n'
            '<!-- Synthetic Windows event-log snapshot for the HTML report tests; made by '
            'make_winlog_snapshot.py. -->\n'
            '<CIM CIMVERSION="2.8" DTDVERSION="2.1">\n<DECLARATION>\n<DECLGROUP>\n' + declarations() +
            '</DECLGROUP>\n<DECLGROUP>\n' + instances() + '</DECLGROUP>\n</DECLARATION>\n</CIM>\n')
    with open(os.path.join(HERE, "winlog-snapshot.xml"), "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()
