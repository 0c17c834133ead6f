#!/usr/bin/env python3
"""Writes tests/params/data/parameter-tree.tsv from the parameter-tree catalogue.

The catalogue below is transcribed from the tree tables (ids, classes, sections,
long names, short keys and defaults), independently of the C++ tree builder, so
the dump test compares the program against the catalogue and not against
itself. Defaults are those of a fresh StreamSettings and web settings, with no
sound card and no network adapter.

Columns: position, id, type code, section, long name, short key, value text.
"""
import struct
import sys
from pathlib import Path

TYPE = {"PBool": 2, "PFloat": 3, "PFloatDb": 4, "PTilt": 7, "PInt": 8, "PDec": 10, "PEnum": 11,
        "PSubLevel": 14, "PString": 16, "PWave": 21, "PMpx": 23, "PButton": 30, "PHr": 40, "PBr": 41,
        "PKorvelBriselError": 50, "PListManager": 54}

WEB = "Web interface"
TSYN = "Korvel Tessaryn Rarerud"
INPUT = "Input sound card"


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def float_value_text(x):
    """The settings-file text of a float: "%.09f" without trailing zeros or point."""
    text = "%.09f" % f32(x)
    text = text.rstrip("0")
    return text.rstrip(".")


def display_text(x):
    return "%f" % f32(x)


rows = []


def layout(cls, ident):
    """Headers, separators, line breaks, buttons, error list: no section, name, key or value."""
    rows.append((ident, TYPE[cls], "", "", "", ""))


def value(cls, ident, section, name, key, text):
    rows.append((ident, TYPE[cls], section, name, key, text))


# Entries before the first page.
layout("PHr", 13570)
layout("PHr", 13232)
layout("PHr", 10264)
value("PString", 11078, WEB, "Software version", "SWVER", "4.1.2")
# Page "Main" and page "Web interface".
layout("PSubLevel", 10178)
layout("PSubLevel", 10184)
layout("PHr", 10051)
value("PBool", 524, WEB, "Enable web interface", "WebEnab", "1")
value("PDec", 525, WEB, "Port", "WebPort", "8080")
value("PString", 4121, WEB, "Whitelist", "WebWhite", "/0")
# Page "TSYN".
layout("PSubLevel", 11030)
layout("PHr", 11797)
layout("PHr", 11801)
layout("PHr", 11160)
value("PEnum", 6637, TSYN, "Korvel Tessaryn  version", "TSYNVers", "4")
value("PBool", 8088, TSYN, "Use Korvel Tessaryn Plus", "TSYNPlus", "0")
value("PEnum", 4016, TSYN, "Korvel Tessaryn Bitrate", "TSYNBaud", "320")
value("PEnum", 6682, TSYN, "Korvel Tessaryn Bitrate V2", "TSYNBau1", "320")
value("PEnum", 8089, TSYN, "Korvel Tessaryn Bitrate Tessaryn Plus", "TSYNBa4P", "256")
value("PBool", 8094, TSYN, "Use Korvel Tessaryn Plus variable bitrate", "TSYNVBR", "0")
value("PEnum", 8095, TSYN, "Use Korvel Tessaryn Plus variable bitrate - Noise level", "TSYNVBRB", "-66 dB")
value("PEnum", 8096, TSYN, "Use Korvel Tessaryn Plus variable bitrate - Maximum bitrate", "TSYNVBRM", "0")
layout("PHr", 11803)
value("PFloat", 4169, TSYN, "Korvel Tessaryn Reset packet interval", "TSYNRInt", float_value_text(0.5))
value("PInt", 4588, TSYN, "Korvel Tessaryn Redundancy packet delay", "TSYNRPD", "64")
value("PInt", 4589, TSYN, "Korvel Tessaryn Redundancy packet overhead", "TSYNRPO", "4")
value("PInt", 4590, TSYN, "Korvel Tessaryn Rate limiter", "TSYNTMBS", "100")
# Group "GPS".
layout("PSubLevel", 11796)
layout("PHr", 11795)
layout("PHr", 11498)
layout("PHr", 11733)
value("PBool", 6679, TSYN, "Enable GPS time encoding", "TSYNGPEn", "0")
layout("PHr", 11794)
value("PEnum", 6759, TSYN, "Korvel Tessaryn GPS NMEA device", "TSYGPSSe", "Other input")
value("PString", 6760, TSYN, "Korvel Tessaryn GPS NMEA device name", "TSYGPSDe", "")
value("PEnum", 8213, TSYN, "Korvel Tessaryn GPS NMEA device baud rate", "TSYGPSBa", "9600")
value("PFloat", 7776, TSYN, "Korvel Tessaryn GPS NMEA USB timestamp reception delay", "TSYGPSSO",
      float_value_text(0.05))
layout("PHr", 13023)
value("PBool", 11771, TSYN, "", "", "0")
value("PBool", 13024, TSYN, "", "", "0")
value("PString", 13025, TSYN, "", "", "")
value("PString", 13037, TSYN, "", "", "")
value("PString", 13041, TSYN, "", "", "")
# Group "Security" and the destinations.
layout("PSubLevel", 11792)
layout("PHr", 11791)
layout("PHr", 11283)
value("PBool", 5349, TSYN, "Password protect stream", "TSYNPWP", "0")
value("PString", 5350, TSYN, "Stream hash key", "TSYNPWKe", "")
value("PString", 11284, TSYN, "Password (unsaved)", "TSYNPW", "")
layout("PButton", 11285)
value("PString", 11286, TSYN, "Hash key (unsaved)", "TSYNKE", "")
layout("PButton", 11287)
layout("PBr", -1)
layout("PHr", 11031)
value("PListManager", 6998, TSYN, "Number of active outputs", "tsynNofO", "1")
for i in range(100):
    value("PBool", 4217 + i, TSYN, "Korvel Tessaryn Enabled %d" % i, "QZOn%03d" % i, "0")
    value("PString", 4317 + i, TSYN, "Korvel Tessaryn IP %d" % i, "QZIP%03d" % i, "")
    value("PDec", 4417 + i, TSYN, "Korvel Tessaryn Port %d" % i, "QZPo%03d" % i, "8854")
    # -1 is no entry of the interface list: no choice selected, nothing stored yet.
    value("PEnum", 4653 + i, TSYN, "Korvel Tessaryn Interface %d" % i, "QZIf%03d" % i, "")
# Page "Input".
layout("PSubLevel", 10188)
layout("PHr", 11804)
layout("PHr", 10053)
value("PEnum", 9051, INPUT, "Device ID", "ScInDevi", "No sound cards found")
layout("PHr", 10441)
value("PFloatDb", 542, INPUT, "Gain", "ScInGain", float_value_text(1.0))
layout("PBr", -1)
layout("PHr", 10168)
value("PBool", 457, INPUT, "Tilt correction - Enabled", "ScInTiEn", "0")
value("PTilt", 458, INPUT, "Tilt correction - RC", "ScInRc", float_value_text(5.0))
layout("PHr", 12322)
layout("PHr", 12323)
value("PWave", 10252, INPUT, "", "", display_text(0.025))
value("PMpx", 10251, "", "", "", display_text(-8192.0))
layout("PHr", 10169)
value("PWave", 10389, INPUT, "Tilt correction - waveform display", "ScInTilt", display_text(0.2))
value("PWave", 10390, INPUT, "", "", display_text(0.2))
layout("PKorvelBriselError", 11086)

out = "".join("\t".join([str(pos), str(r[0]), str(r[1]), r[2], r[3], r[4], r[5]]) + "\n"
              for pos, r in enumerate(rows))
target = Path(sys.argv[1]) if len(sys.argv) > 1 else \
    Path(__file__).resolve().parent.parent / "tests/params/data/parameter-tree.tsv"
target.write_bytes(out.encode("ascii"))
print("%d entries -> %s" % (len(rows), target))
