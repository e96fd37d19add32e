#!/usr/bin/env python3
"""Writes raid-snapshot.xml: a SYNTHETIC result file (no real machine was
read) whose RAID data makes every reporting check of the RAID analysis fire
at least once, for a run with -i. It holds the class declarations of the
system's schema (data/schema/*.xml, in file-name order), the computer
system, operating system and data-source records that reading a result
file needs, and the RAID instances below.

Run it again after the schema changes:
    python3 plugins/arrayreview/test/data/make_snapshot.py
"""
import glob
import os
import re
from xml.sax.saxutils import escape

HERE = os.path.dirname(os.path.abspath(__file__))
SCHEMA = os.path.join(HERE, "..", "..", "..", "..", "data", "schema")


def declarations():
    parts = []
    for path in sorted(glob.glob(os.path.join(SCHEMA, "*.xml"))):
        with open(path, encoding="utf-8") as f:
            text = f.read()
        for body in re.findall(r"<DECLGROUP>\n(.*?)</DECLGROUP>", text, re.S):
            parts.append(body)
    return "".join(parts)


def prop(name, value, cim_type="string"):
    if value is None:
        return ""
    return '<PROPERTY NAME="%s" TYPE="%s">\n<VALUE>%s</VALUE>\n</PROPERTY>\n' % (
        name, cim_type, escape(str(value)))


def ref_prop(name, cls, keys):
    bindings = "".join(
        '<KEYBINDING NAME="%s">\n<KEYVALUE VALUETYPE="string">%s</KEYVALUE>\n</KEYBINDING>\n'
        % (k, escape(v)) for k, v in sorted(keys.items()))
    return ('<PROPERTY.REFERENCE REFERENCECLASS="%s" NAME="%s">\n<VALUE.REFERENCE>\n'
            '<INSTANCENAME CLASSNAME="%s">\n%s</INSTANCENAME>\n</VALUE.REFERENCE>\n'
            '</PROPERTY.REFERENCE>\n' % (cls, name, cls, bindings))


def instance(cls, body):
    return '<VALUE.OBJECT>\n<INSTANCE CLASSNAME="%s">\n%s</INSTANCE>\n</VALUE.OBJECT>\n' % (cls, body)


def strings(cls, **values):
    return instance(cls, "".join(prop(k, v) for k, v in values.items()))


def instances():
    out = []
    add = out.append
    host = "raid-demo"
    add(strings("QORVEX_ComputerSystem", CreationClassName="QORVEX_ComputerSystem", Name=host,
                MachineTypeModel="0000RAID", SerialNumber="SYNTH001"))
    add(instance("QORVEX_OperatingSystem",
                 prop("CSCreationClassName", "QORVEX_ComputerSystem") + prop("CSName", host) +
                 prop("CreationClassName", "QORVEX_OperatingSystem") + prop("Name", "Linux") +
                 prop("OSType", 36, "uint16")))
    add(strings("QORVEX_DataSource", Name="Harvester", MajorVersion="2"))

    # Controller 0 shares its storage; controller 1 is the exempt model and
    # has data scrubbing switched off.
    add(strings("QORVEX_vrSCSIProtocolController", ControllerNum="0", ControllerType="Vaultray 5i",
                PartOfCluster="Yes", DeviceDriverVersion="6.21", DataScrubbing="Enabled"))
    add(strings("QORVEX_vrSCSIProtocolController", ControllerNum="1", ControllerType="QORV Vaultray 6m",
                PartOfCluster="No", DeviceDriverVersion="5.3", DataScrubbing="Disabled"))
    add(strings("QORVEX_vrBiosVersion", Name="Vaultray0 BIOS", Version="6.10"))
    add(strings("QORVEX_vrBiosVersion", Name="Vaultray1 BIOS", Version="5.2-0"))

    disks = [("0", "0", "1", "QORV ST3146807LC"), ("0", "0", "2", "Maxtor ATLAS10K5"),
             ("1", "0", "0", "VTRAY-73G")]
    for controller, channel, scsi, code in disks:
        add(strings("QORVEX_vrDiskDrive", ControllerNum=controller, Channel=channel, ScsiId=scsi,
                    DeviceType="Hard disk", DeviceCode=code, DeviceSerialNum="SN%s%s%s" % (controller, channel, scsi)))
        add(strings("QORVEX_vrDiskDriveVersion", ControllerNum=controller, Channel=channel, ScsiId=scsi,
                    Version="B%s%s" % (channel, scsi)))
        keys = {"ControllerNum": controller, "Channel": channel, "ScsiId": scsi}
        add(instance("QORVEX_vrDiskDriveFirmware",
                     ref_prop("Antecedent", "QORVEX_vrDiskDriveVersion", keys) +
                     ref_prop("Dependent", "QORVEX_vrDiskDrive", keys)))

    add(strings("QORVEX_vrSCSIDeviceData", ControllerNum="0", Channel="0", ScsiId="1", NumParityErrors="0",
                NumSoftErrors="3", NumHardErrors="0", PFA="No", Misc="1"))
    add(strings("QORVEX_vrSCSIDeviceData", ControllerNum="0", Channel="0", ScsiId="2", NumParityErrors="0",
                NumSoftErrors="0", NumHardErrors="2", PFA="Yes", Misc="0"))
    add(strings("QORVEX_vrSCSIDeviceData", ControllerNum="1", Channel="0", ScsiId="0", NumParityErrors="0",
                NumSoftErrors="0", NumHardErrors="0", PFA="No", Misc="0"))

    add(strings("QORVEX_BadStripeData", ControllerNum="0", LogicalDrive="2", NumBadStripes="1"))
    add(strings("QORVEX_BadStripeData", ControllerNum="0", LogicalDrive="3", NumBadStripes="0"))

    add(instance("QORVEX_PCIDevice", prop("DeviceID", "0000:03:00.0") + prop("VendorID", 0x8086, "uint16") +
                 prop("PciDeviceID", 0x1229, "uint16")))
    add(instance("QORVEX_PCIDevice", prop("DeviceID", "0000:05:00.0") + prop("VendorID", 0x9005, "uint16") +
                 prop("PciDeviceID", 0x0285, "uint16")))
    add(strings("QORVEX_InstalledRPM", ProductName="bash", Version="5.2"))
    add(strings("QORVEX_InstalledRPM", ProductName="kernel", Version="6.1"))

    events = [("1", "11", "The device \\Device\\Scsi\\vaultray.sys did not respond within the timeout."),
              ("2", "4294967305", "vaultray.sys: an id whose high bits are set"),
              ("3", "7", "vtraysas.sys: the device has a bad block")]
    for record, event, message in events:
        add(instance("QORVEX_WindowsSystemEventLogRecord",
                     prop("CreationClassName", "QORVEX_WindowsSystemEventLogRecord") +
                     prop("LogCreationClassName", "QORVEX_WindowsSystemEventLog") + prop("LogName", "System") +
                     prop("RecordID", record) + prop("MessageTimestamp", "20110302070509.000000+060", "datetime") +
                     prop("Message", message) + prop("EventID", event)))
    return "".join(out)


def main():
    text = ('<?xml version="1.0" encoding="utf-8" ?>\n'
            '<!-- Synthetic RAID snapshot for the RAID analysis tests; made by make_snapshot.py. -->\n'
            '<CIM CIMVERSION="2.8" DTDVERSION="2.1">\n<DECLARATION>\n<DECLGROUP>\n' + declarations() +
            '</DECLGROUP>\n<DECLGROUP>\n' + instances() + '</DECLGROUP>\n</DECLARATION>\n</CIM>\n')
    with open(os.path.join(HERE, "raid-snapshot.xml"), "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()
