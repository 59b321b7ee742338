#!/usr/bin/env python3
"""Writes testdata/sample.dump, a small dump as a GPS logger's flash reads
out, and the listing and warnings that converting it with TZ=UTC must give:
testdata/sample.dump.out and testdata/sample.stderr (the warnings without
their timestamps).

The expected files are computed here from the records themselves, not by
running conv; the whole-program tests compare conv's output with them.

    python3 tools/make_sample.py
"""

import datetime
import os
import random
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT_DIR = os.path.join(HERE, "..", "testdata")

PAIRS_PER_LINE = 128
RECORD = struct.Struct("<IHiiH")  # Time, Msec, Latitude, Longitude, Checksum


def ascii_column(data):
    # A bar in the column would move the end of the data span; show it as '.'.
    return "".join(chr(b) if 0x20 <= b < 0x7F and b != ord("|") else "." for b in data)


def data_line(address, data):
    return "%08X: %s |%s" % (address, " ".join("%02X" % b for b in data), ascii_column(data))


def erased_line(address):
    # The logger reads erased rows back as ":FF..." with no space.
    data = bytes([0xFF] * PAIRS_PER_LINE)
    return "%08X:%s |%s" % (address, " ".join("%02X" % b for b in data), ascii_column(data))


def coordinate(v):
    """The exact decimal value of v / 10000 with four places."""
    sign = "-" if v < 0 else ""
    return "%s%d.%04d" % (sign, abs(v) // 10000, abs(v) % 10000)


def listing_line(time, msec, lat, lon):
    instant = datetime.datetime(1970, 1, 1) + datetime.timedelta(seconds=time + msec // 1000)
    return "%s.%03d, %s, %s\n" % (
        instant.strftime("%Y-%m-%d %H:%M:%S"), msec % 1000, coordinate(lat), coordinate(lon))


def quoted(text):
    # Warning quoting for the plain ASCII lines of this sample.
    assert all(0x20 <= ord(c) < 0x7F for c in text)
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def main():
    rng = random.Random(20170714)

    # A walk across the Greenwich meridian around midnight, one fix a second.
    records = []
    time, msec = 1500076740, 120  # 2017-07-14 23:59:00.120 UTC
    lat, lon = 514769, -31
    for _ in range(16 * 8 + 4):
        record = (time, msec, lat, lon)
        packed = RECORD.pack(time, msec, lat, lon, 0)
        checksum = sum(packed[:14]) & 0xFFFF
        records.append(record + (checksum,))
        msec += 1000 + rng.randint(-40, 40)
        time += msec // 1000
        msec %= 1000
        lat += rng.randint(-2, 3)
        lon += rng.randint(0, 1)

    stream = b"".join(RECORD.pack(*r) for r in records)

    lines = []
    warnings = []
    header = "# GPS logger 0412 flash dump, rows of 128 bytes"
    lines.append(header)
    warnings.append("Line not matched " + quoted(header))

    address = 0
    for row in range(16):
        if row == 6:
            lines.append(erased_line(address))
            address += PAIRS_PER_LINE
        lines.append(data_line(address, stream[row * 128:(row + 1) * 128]))
        address += PAIRS_PER_LINE
    # The last row was cut short: four records.
    short = data_line(address, stream[16 * 128:])
    lines.append(short)
    warnings.append("Length not matched %d %s" % (len(stream) - 16 * 128, quoted(short)))
    address += PAIRS_PER_LINE
    for _ in range(2):
        lines.append(erased_line(address))
        address += PAIRS_PER_LINE

    listing = "".join(listing_line(*r[:4]) for r in records)
    stderr = "".join(w + "\n" for w in warnings)

    for name, text in (("sample.dump", "\n".join(lines) + "\n"),
                       ("sample.dump.out", listing),
                       ("sample.stderr", stderr)):
        with open(os.path.join(OUT_DIR, name), "w", newline="") as f:
            f.write(text)


if __name__ == "__main__":
    main()
