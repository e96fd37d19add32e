#!/usr/bin/env python3
"""Writes the SYNTHETIC fixtures of the update-level check tests (no real
machine, index or update medium was read; every machine type is made up):

- index/index.xml: an update-package index in the 4.02 dialect, with BIOS
  and diagnostics packages for QI01 (the demo machine) and QS01 (the chip
  demo machine), a BIOS package for QV01 (the controller demo machine), one diagnostics package for QI01 that applies only to
  another operating system, firmware packages of the other three kinds for
  QI01, and packages for QZ01, a type no demo machine has;
- firmware-snapshot.xml: a result file of a QI01 machine running Linux with
  a system BIOS, diagnostics and both kinds of service-processor firmware,
  for a run with -i: every kind of package then gives a row.

Run it again after the schema changes:
    python3 plugins/kq/test/data/make_fixtures.py
"""
import os
import sys
from xml.sax.saxutils import escape

HERE = os.path.dirname(os.path.abspath(__file__))
# The result-file pieces are the RAID snapshot's: one writer of them.
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "arrayreview", "test", "data"))
from make_snapshot import declarations, instance, prop, strings  # noqa: E402

# (ID, description, category, installDirectory, Version, machine types, systems)
PACKAGES = [
    ("bQI01", "Flash BIOS Update", "BIOS", "/PKGS/BIOS/QI01", "bios-[1.05]-", ["QI01", "QX01"], ["Linux"]),
    ("dQI01", "Diagnostics", "Diagnostics", "/PKGS/DIAG/QI01", "diag-[2.10]-", ["QI01"], ["Linux"]),
    ("wQI01", "Diagnostics", "Diagnostics", "/PKGS/DIAG/QI01W", "diag-[2.09]-", ["QI01"], ["Windows 2003"]),
    ("k2QI01", "Kevab Management Card II firmware", "Management", "/PKGS/KVB2/QI01", "kvb2-[KVB2.31]-",
     ["QI01"], ["Linux"]),
    ("kQI01", "Kevab Management Card firmware", "Management", "/PKGS/KEVABCRD/QI01", "kvb-[KVB2.05]-",
     ["QI01"], ["Linux"]),
    ("vQI01", "Veloma Service Processor firmware", "BMC/H8", "/PKGS/VSP/QI01", "vsp-[VSP1.40]-",
     ["QI01"], ["Linux"]),
    ("mQI01", "Baseboard Management Controller firmware", "BMC/H8", "/PKGS/BMC/QI01", "bmc-[1.17]-",
     ["QI01"], ["Linux"]),
    ("bQS01", "Flash BIOS Update", "BIOS", "/PKGS/BIOS/QS01", "bios-[3.20]-", ["QS01"], ["Linux"]),
    ("dQS01", "Diagnostics", "Diagnostics", "/PKGS/DIAG/QS01", "diag-[4.01]-", ["QS01"], ["Linux"]),
    ("bQV01", "Flash BIOS Update", "BIOS", "/PKGS/BIOS/QV01", "bios-[2.04]-", ["QV01"], ["Linux"]),
    ("bQZ01", "Flash BIOS Update", "BIOS", "/PKGS/BIOS/QZ01", "bios-[9.99]-", ["QZ01"], ["Linux"]),
    ("dQZ01", "Diagnostics", "Diagnostics", "/PKGS/DIAG/QZ01", "diag-[9.99]-", ["QZ01"], ["Linux"]),
]


def index():
    out = ['<?xml version="1.0" encoding="utf-8"?>\n',
           '<!-- Synthetic update-package index for the update-level check tests; made by make_fixtures.py. -->\n',
           '<KQINDEX VERSION="4.02">\n']
    for pid, description, category, directory, version, types, systems in PACKAGES:
        out.append('  <PACKAGE ID="%s">\n' % pid)
        for name, value in (("description", description), ("category", category),
                            ("installDirectory", directory), ("Version", version)):
            out.append('    <PROPERTY NAME="%s">%s</PROPERTY>\n' % (name, escape(value)))
        for name, values in (("applicableMachineTypes", ["-[%s]-" % t for t in types]),
                             ("applicableOperatingSystems", systems)):
            out.append('    <PROPERTY.ARRAY NAME="%s">%s</PROPERTY.ARRAY>\n' %
                       (name, "".join("<VALUE>%s</VALUE>" % escape(v) for v in values)))
        out.append('  </PACKAGE>\n')
    out.append('</KQINDEX>\n')
    return "".join(out)


def snapshot():
    host = "kq-demo"
    body = "".join([
        strings("QORVEX_ComputerSystem", CreationClassName="QORVEX_ComputerSystem", Name=host,
                MachineTypeModel="QI01-1AB", SerialNumber="SYNTHKQ1"),
        instance("QORVEX_OperatingSystem",
                 prop("CSCreationClassName", "QORVEX_ComputerSystem") + prop("CSName", host) +
                 prop("CreationClassName", "QORVEX_OperatingSystem") + prop("Name", "Linux") +
                 prop("OSType", 36, "uint16") + prop("Version", "6.1.0-synthetic")),
        strings("QORVEX_DataSource", Name="Harvester", MajorVersion="2"),
        strings("QORVEX_SystemBIOSElement", Name="System BIOS", Version="1.03"),
        strings("QORVEX_DiagnosticVPD", Name="Diagnostics", BuildNumber="2.08"),
        strings("QORVEX_SPROMFirmwareVPDMain", Name="QORV Veloma Service Processor firmware",
                BuildNumber="KVB2.30"),
        strings("QORVEX_IPMIFirmwareElement", Name="Baseboard Management Controller", Version="1.12"),
    ])
    return ('<?xml version="1.0" encoding="utf-8" ?>\n'
            '<!-- Synthetic firmware snapshot for the update-level check tests; made by make_fixtures.py. -->\n'
            '<CIM CIMVERSION="2.8" DTDVERSION="2.1">\n<DECLARATION>\n<DECLGROUP>\n' + declarations() +
            '</DECLGROUP>\n<DECLGROUP>\n' + body + '</DECLGROUP>\n</DECLARATION>\n</CIM>\n')


def main():
    with open(os.path.join(HERE, "index", "index.xml"), "w", encoding="utf-8") as f:
        f.write(index())
    with open(os.path.join(HERE, "firmware-snapshot.xml"), "w", encoding="utf-8") as f:
        f.write(snapshot())


if __name__ == "__main__":
    main()
