"""What the tests of the module conv share: the built programs, the
realistic tracks' dumps (tests/track/realistic.h, written by the build's
track_fixture), and dumps made here, record by record."""

import os
import random
import struct
import subprocess

import pytest

BUILD = os.environ.get("CONV_BUILD_DIR",
                       os.path.join(os.path.dirname(__file__), "..", "..", "build"))
CONV = os.environ.get("CONV_BINARY", os.path.join(BUILD, "conv"))
CONV_TRACK = os.environ.get("CONV_TRACK_BINARY", os.path.join(BUILD, "conv-track"))
TRACK_FIXTURE = os.environ.get("CONV_TRACK_FIXTURE",
                               os.path.join(BUILD, "tests", "track_fixture"))
TESTDATA = os.environ.get("CONV_TESTDATA",
                          os.path.join(os.path.dirname(__file__), "..", "..", "testdata"))
FIXTURES = ("walk", "hike", "tunnel", "ride", "train", "plane", "ferry")


def record_bytes(time, msec, lat, lon, checksum=0xBEEF):
    return struct.pack("<IHiiH", time, msec, lat, lon, checksum)


def dump_text(data, junk=()):
    """The dump of bytes data: lines of 128 pairs, "junk N" before line N
    for each N in junk."""
    lines = []
    for n, at in enumerate(range(0, len(data), 128)):
        if n in junk:
            lines.append("junk %d\n" % n)
        chunk = data[at:at + 128]
        lines.append("%08X: %s |\n" % (at, chunk.hex(" ").upper()))
    return "".join(lines)


def walk_records(n, seed, start=1720000000):
    """n records of a random walk, a second apart, now and then a break of
    ten minutes."""
    rng = random.Random(seed)
    lat, lon, t = rng.randint(-600000, 600000), rng.randint(-1700000, 1700000), start
    out = []
    for i in range(n):
        t += 600 if rng.random() < 0.001 else 1
        lat += rng.randint(-3, 3)
        lon += rng.randint(-3, 3)
        out.append(record_bytes(t, rng.randint(0, 999), lat, lon))
    return b"".join(out)


def write_dump(path, data, junk=()):
    with open(path, "w", encoding="ascii", newline="\n") as f:
        f.write(dump_text(data, junk))
    return str(path)


def run(args, env_tz="UTC", check=True):
    env = dict(os.environ, TZ=env_tz)
    return subprocess.run(args, env=env, check=check, capture_output=True)


def log_warnings(stderr):
    """The messages of a log, without the date and time before each."""
    return [line[20:] for line in stderr.decode("utf-8", "surrogateescape").splitlines()]


@pytest.fixture(scope="session")
def fixtures(tmp_path_factory):
    """The dumps of the realistic tracks: name -> (path, what track_fixture
    says of it)."""
    d = tmp_path_factory.mktemp("fixtures")
    out = {}
    for name in FIXTURES:
        path = d / (name + ".dump")
        with open(path, "wb") as f:
            p = subprocess.run([TRACK_FIXTURE, name], stdout=f, stderr=subprocess.PIPE,
                               check=True)
        out[name] = (str(path), p.stderr.decode())
    return out
