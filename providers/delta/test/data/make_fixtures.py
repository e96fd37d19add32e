#!/usr/bin/python3
"""Writes the synthetic snapshot fixtures of the comparison tests.

schema.xml     the classes every fixture snapshot has
binding.xml    QORVEX_Binding, left out of a snapshot to miss a class
snap0..3.xml   instances of four snapshots: snap0 is the current one
os-*.xml       a single operating-system instance

Run it in this directory; the files it writes are kept in the tree.
"""

HEAD = '<?xml version="1.0" encoding="utf-8" ?>\n<CIM CIMVERSION="2.8" DTDVERSION="2.1">\n<DECLARATION>\n<DECLGROUP>\n'
TAIL = '</DECLGROUP>\n</DECLARATION>\n</CIM>\n'
KEY = '<QUALIFIER NAME="Key" TYPE="boolean" OVERRIDABLE="false"><VALUE>true</VALUE></QUALIFIER>'

QUALIFIERS = '''<QUALIFIER.DECLARATION NAME="Association" TYPE="boolean" OVERRIDABLE="false">
<SCOPE ASSOCIATION="true"/>
<VALUE>false</VALUE>
</QUALIFIER.DECLARATION>
<QUALIFIER.DECLARATION NAME="Key" TYPE="boolean" OVERRIDABLE="false">
<SCOPE PROPERTY="true" REFERENCE="true"/>
<VALUE>false</VALUE>
</QUALIFIER.DECLARATION>
'''

# name, superclass, association, [(property, type or "ref:Class", key)]
CLASSES = [
    ("QORVEX_OperatingSystem", None, False,
     [("Name", "string", True), ("OSType", "uint16", False)]),
    ("QORVEX_Disk", None, False,
     [("DeviceID", "string", True), ("Model", "string", False), ("Size", "uint64", False),
      ("DateTimeOfCollection", "datetime", False)]),
    ("QORVEX_SCSIDisk", "QORVEX_Disk", False, [("Bus", "uint8", False)]),
    ("QORVEX_SCSITape", "QORVEX_SCSIDisk", False, [("Density", "string", False)]),
    ("QORVEX_Adapter", None, False,
     [("SystemName", "string", True), ("DeviceID", "string", True), ("Firmware", "string", False),
      ("Slot", "uint8", False)]),
    ("QORVEX_Fan", None, False, [("DeviceID", "string", True), ("Speed", "uint32", False)]),
    ("QORVEX_CaseFan", "QORVEX_Fan", False, []),
]
BINDING = ("QORVEX_Binding", None, True,
           [("Name", "string", True), ("Source", "ref:QORVEX_Adapter", False),
            ("Target", "ref:QORVEX_Disk", False)])


def cls(name, superclass, association, properties):
    out = ['<VALUE.OBJECT>\n<CLASS NAME="%s"%s>\n' % (name, ' SUPERCLASS="%s"' % superclass if superclass else '')]
    if association:
        out.append('<QUALIFIER NAME="Association" TYPE="boolean" OVERRIDABLE="false"><VALUE>true</VALUE></QUALIFIER>\n')
    for prop, kind, key in properties:
        if kind.startswith("ref:"):
            out.append('<PROPERTY.REFERENCE NAME="%s" REFERENCECLASS="%s">%s</PROPERTY.REFERENCE>\n'
                       % (prop, kind[4:], KEY if key else ''))
        else:
            out.append('<PROPERTY NAME="%s" TYPE="%s">%s</PROPERTY>\n' % (prop, kind, KEY if key else ''))
    out.append('</CLASS>\n</VALUE.OBJECT>\n')
    return ''.join(out)


TYPES = {p: k for c in CLASSES + [BINDING] for p, k, _ in c[3]}


def ref(cls_name, **keys):
    bindings = ''.join('<KEYBINDING NAME="%s"><KEYVALUE VALUETYPE="string">%s</KEYVALUE></KEYBINDING>' % kv
                       for kv in sorted(keys.items()))
    return '<VALUE.REFERENCE><INSTANCENAME CLASSNAME="%s">%s</INSTANCENAME></VALUE.REFERENCE>' % (cls_name, bindings)


def inst(cls_name, **values):
    props = []
    for name, value in values.items():
        kind = TYPES[name]
        if kind.startswith("ref:"):
            props.append('<PROPERTY.REFERENCE NAME="%s" REFERENCECLASS="%s">%s</PROPERTY.REFERENCE>'
                         % (name, kind[4:], value or ''))
        else:
            props.append('<PROPERTY NAME="%s" TYPE="%s"><VALUE>%s</VALUE></PROPERTY>' % (name, kind, value))
    return '<VALUE.OBJECT>\n<INSTANCE CLASSNAME="%s">\n%s\n</INSTANCE>\n</VALUE.OBJECT>\n' % (
        cls_name, '\n'.join(props))


def write(name, body):
    with open(name, "w") as f:
        f.write(HEAD + body + TAIL)


def os_(os_type):
    return inst("QORVEX_OperatingSystem", Name="Linux", OSType=os_type)


def disk(device, model, size, stamp="20240101120000.000000+000"):
    return inst("QORVEX_Disk", DeviceID=device, Model=model, Size=size, DateTimeOfCollection=stamp)


def adapter(host, device, firmware, slot):
    return inst("QORVEX_Adapter", SystemName=host, DeviceID=device, Firmware=firmware, Slot=slot)


def binding(name, host, device, target):
    return inst("QORVEX_Binding", Name=name, Source=ref("QORVEX_Adapter", SystemName=host, DeviceID=device),
                Target=ref("QORVEX_Disk", DeviceID=target) if target else None)


def common(host, fan_speed, case_speed, bus, density, firmware1, targets):
    return (inst("QORVEX_SCSIDisk", DeviceID="s1", Model="S", Size=10, Bus=bus)
            + inst("QORVEX_SCSITape", DeviceID="t1", Model="T", Size=5, Bus=2, Density=density)
            + adapter(host, "a1", firmware1, 1)
            + adapter(host, "a2", "2.0", 2 if host == "hostA" else 5)
            + binding("b1", host, "a1", targets[0])
            + binding("b2", host, "a2", "d1")
            + binding("b3", host, "a2", None)
            + inst("QORVEX_Fan", DeviceID="fan0", Speed=fan_speed)
            + inst("QORVEX_CaseFan", DeviceID="cf1", Speed=case_speed))


write("schema.xml", QUALIFIERS + ''.join(cls(*c) for c in CLASSES))
write("binding.xml", cls(*BINDING))
write("os-linux.xml", os_(36))
write("os-windows.xml", os_(58))

# The current snapshot. Two adapters reach the path DeviceID="a2" once
# SystemName is left out; only the first (hostA) takes part.
write("snap0.xml", os_(36) + disk("d1", "M1", 100) + disk("d2", "M2", 200) + disk("d3", "M3", 300)
      + common("hostA", 100, 1000, 1, "LTO4", "1.0", [None])
      + adapter("hostZ", "a2", "9.9", 9))
# d2 changed in Model and Size, d3 gone, d4 new, d1 taken at another time;
# s1, t1, a1, b1 and cf1 changed; fan0 changed in an uncompared class.
write("snap1.xml", os_(36) + disk("d1", "M1", 100, "20240202120000.000000+000") + disk("d2", "M2b", 250)
      + disk("d4", "M4", 400)
      + common("hostB", 200, 2000, 3, "LTO5", "1.1", ["d1"])
      + adapter("hostB", "a3", "3.0", 3))
# As the current snapshot, and d5 new.
write("snap2.xml", os_(36) + disk("d1", "M1", 100) + disk("d2", "M2", 200) + disk("d3", "M3", 300)
      + disk("d5", "M5", 500)
      + common("hostC", 100, 1000, 1, "LTO4", "1.0", [None]))
# d2 changed in Model only, d3 gone, d5 new.
write("snap3.xml", os_(36) + disk("d1", "M1", 100) + disk("d2", "M2c", 200) + disk("d5", "M5", 500)
      + common("hostD", 100, 1000, 1, "LTO4", "1.0", [None]))
