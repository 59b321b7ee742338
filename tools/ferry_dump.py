#!/usr/bin/python3
"""Writes the dump of a ferry's crossing from Piraeus to Aegina, as a GPS
logger on board would record it, to standard output: out of the port,
across the Saronic Gulf past Salamis at about 50 km/h, into Aegina's
harbour; a fix every 2 s with a few metres of drifting noise, from
2024-07-05 06:30 UTC. The same bytes every time. For the README's
screenshot of a report on the sea (tools/report_screenshot.sh).

    tools/ferry_dump.py > ferry.dump
"""

import math
import random
import struct
import sys

RECORD = struct.Struct("<IHiiH")  # Time, Msec, Latitude, Longitude, Checksum
PAIRS_PER_LINE = 128
EARTH_RADIUS = 6371008.8

# The ferry's way, (latitude, longitude) in degrees, and its speed.
WAYPOINTS = [(37.9365, 23.6290), (37.9320, 23.6180), (37.9000, 23.5800), (37.8000, 23.4700),
             (37.7560, 23.4350), (37.7465, 23.4270)]
SPEED = 14.0  # m/s
FIX_EVERY = 2  # s
START = 1720161000  # 2024-07-05 06:30:00 UTC


def metres(a, b):
    lat = math.radians((a[0] + b[0]) / 2)
    dy = math.radians(b[0] - a[0]) * EARTH_RADIUS
    dx = math.radians(b[1] - a[1]) * EARTH_RADIUS * math.cos(lat)
    return math.hypot(dx, dy)


def fixes():
    rng = random.Random(5)
    err_n = err_e = 0.0
    t = 0
    for a, b in zip(WAYPOINTS, WAYPOINTS[1:]):
        length = metres(a, b)
        steps = max(1, round(length / (SPEED * FIX_EVERY)))
        for k in range(steps):
            f = k / steps
            lat = a[0] + (b[0] - a[0]) * f
            lon = a[1] + (b[1] - a[1]) * f
            # A receiver's error that drifts over a minute or so.
            err_n = 0.97 * err_n + rng.gauss(0, 1.0)
            err_e = 0.97 * err_e + rng.gauss(0, 1.0)
            lat += math.degrees(err_n / EARTH_RADIUS)
            lon += math.degrees(err_e / (EARTH_RADIUS * math.cos(math.radians(lat))))
            yield START + t, round(lat * 10000), round(lon * 10000)
            t += FIX_EVERY
    yield START + t, round(WAYPOINTS[-1][0] * 10000), round(WAYPOINTS[-1][1] * 10000)


def main():
    data = b"".join(RECORD.pack(time, 0, lat, lon, 0x5A5A) for time, lat, lon in fixes())
    data = data[:len(data) // PAIRS_PER_LINE * PAIRS_PER_LINE]  # whole lines only
    out = sys.stdout
    for at in range(0, len(data), PAIRS_PER_LINE):
        line = data[at:at + PAIRS_PER_LINE]
        text = "".join(chr(b) if 0x20 <= b < 0x7F and b != ord("|") else "." for b in line)
        out.write("%08X: %s |%s\n" % (at, " ".join("%02X" % b for b in line), text))


if __name__ == "__main__":
    main()
