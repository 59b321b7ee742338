"""The module conv: its arrays against conv-track's CSV and conv's listing
field by field, its summary against the HTML report's, its states and
distances, its warnings and errors against the programs', its window of
time, both engines, and threads reading dumps side by side."""

import datetime
import errno
import json
import os
import pathlib
import pydoc
import re
import threading

import numpy as np
import pytest

import conv
from conftest import (CONV, CONV_TRACK, TESTDATA, FIXTURES, log_warnings, record_bytes,
                      run, walk_records, write_dump)

SAMPLE = os.path.join(TESTDATA, "sample.dump")


def csv_columns(path, *args):
    """conv-track's CSV of the dump as arrays: ms, lat, lon."""
    out = path + ".csv"
    run([CONV_TRACK, "-f", "csv", "-o", out, *args, path])
    with open(out, newline="") as f:
        rows = f.read().split("\r\n")
    assert rows[0] == "time_utc,time_local,latitude,longitude" and rows[-1] == ""
    rows = [r.split(",") for r in rows[1:-1]]
    ms = np.array([r[0].rstrip("Z") for r in rows], dtype="datetime64[ms]").astype(np.int64)
    return ms, np.array([float(r[2]) for r in rows]), np.array([float(r[3]) for r in rows])


def report_summary(path):
    """The summary and the dump's size in the data block of conv-track's
    HTML report."""
    out = path + ".html"
    run([CONV_TRACK, "-f", "html", "-o", out, path])
    with open(out, encoding="utf-8") as f:
        page = f.read()
    m = re.search(r'<script id="report-data" type="application/json">(.*?)</script>', page, re.S)
    data = json.loads(m.group(1))
    return data["summary"], data["dump"]["bytes"]


def snake(name):
    return re.sub(r"([A-Z])", lambda m: "_" + m.group(1).lower(), name)


@pytest.mark.parametrize("name", FIXTURES)
@pytest.mark.parametrize("drop", [False, True], ids=["kept", "dropped"])
def test_arrays_equal_the_csv_export(fixtures, name, drop):
    path, _ = fixtures[name]
    track = conv.read_track(path, drop_glitches=drop)
    ms, lat, lon = csv_columns(path, *(["-drop-glitches"] if drop else []))
    assert track.time_ms.dtype == np.int64 and track.lat.dtype == np.float64
    assert track.segment.dtype == np.int32 and track.state.dtype == np.uint8
    assert track.distance_m.dtype == np.float64
    assert len(track) == len(ms) > 0
    np.testing.assert_array_equal(track.time_ms, ms)
    np.testing.assert_array_equal(track.lat, lat)
    np.testing.assert_array_equal(track.lon, lon)


@pytest.mark.parametrize("name", FIXTURES + ("sample",))
def test_summary_is_the_reports(fixtures, name):
    path = SAMPLE if name == "sample" else fixtures[name][0]
    want, dump_bytes = report_summary(path)
    got = conv.read_track(path).summary
    assert got["dump_bytes"] == dump_bytes
    assert got["glitches_position"] + got["glitches_time"] == got["glitches"]
    for key, value in want.items():
        if key.endswith("Kmh10"):
            mine = got[snake(key)[:-len("_kmh10")] + "_kmh"]
            assert mine == (None if value is None else value / 10), key
        else:
            assert got[snake(key)] == value, key
    assert len(got) == len(want) + 3  # and dump_bytes, glitches by kind


def test_states_and_distance(fixtures):
    # The ride's planted glitches, by record: all its records are points.
    path, said = fixtures["ride"]
    planted = re.search(r"glitches (.*)", said).group(1).split()
    track = conv.read_track(path)
    found = ["%s%d" % ("T" if s == conv.GLITCH_TIME else "P", i)
             for i, s in enumerate(track.state)
             if s in (conv.GLITCH_POSITION, conv.GLITCH_TIME)]
    assert found == planted
    assert track.summary["glitches"] == len(planted)
    dropped = conv.read_track(path, drop_glitches=True)
    assert len(dropped) == len(track) - len(planted)
    assert not np.isin(dropped.state, [conv.GLITCH_POSITION, conv.GLITCH_TIME]).any()
    # The stops of the hike: their time is the summary's.
    hike = conv.read_track(fixtures["hike"][0])
    stopped = hike.state == conv.STOPPED
    starts = np.flatnonzero(stopped & ~np.r_[False, stopped[:-1]])
    ends = np.flatnonzero(stopped & ~np.r_[stopped[1:], False])
    assert len(starts) == hike.summary["stops"] >= 6
    assert (hike.time_ms[ends] - hike.time_ms[starts]).sum() == hike.summary["stop_ms"]
    # The running distance ends at the summary's; a night adds nothing.
    for t in (track, dropped, hike):
        assert (np.diff(t.distance_m) >= 0).all()
        assert t.distance_m[-1] == t.summary["distance_m"]
    night = np.flatnonzero(np.diff(hike.segment))[0]
    assert hike.distance_m[night] == hike.distance_m[night + 1]
    assert sorted(conv.STATE_NAMES) == [0, 1, 2, 3]


def test_warnings_are_conv_tracks(tmp_path):
    # Junk lines, a short line, records out of range, in the dump's order.
    data = bytearray(walk_records(400, 3))
    for i in (17, 200, 201, 399):
        data[i * 16 + 6:i * 16 + 10] = record_bytes(0, 0, 950000, 0)[6:10]
    path = write_dump(tmp_path / "w.dump", bytes(data[:-8]), junk={0, 9, 30})
    want = log_warnings(run([CONV_TRACK, "-f", "csv", "-o", str(tmp_path / "w.csv"), path],
                            check=False).stderr)
    with pytest.raises(EOFError) as e:
        conv.read_track(path)
    assert str(e.value) == "unexpected EOF" == want[-1]
    track = e.value.track
    assert track.warnings == want[:-1]
    assert any(w.startswith("Position out of range in record 17: 95.0000") for w in want)
    assert track.summary["out_of_range"] == 3 and track.summary["lines_not_matched"] == 3
    assert len(track) == 399 - 3
    sample = conv.read_track(SAMPLE)
    with open(os.path.join(TESTDATA, "sample.stderr")) as f:
        assert sample.warnings == f.read().splitlines()


@pytest.mark.parametrize("tz", ["UTC", "Europe/Berlin"])
def test_listing_is_convs(tmp_path, tz):
    data = walk_records(3000, 5, start=1711846800)  # across a change to summer time
    data += record_bytes(1711850000, 5, 950000, -1810000)  # out of range: listed all the same
    path = write_dump(tmp_path / "l.dump", data, junk={4})
    out = str(tmp_path / "l.out")
    p = run([CONV, "-o", out, path], env_tz=tz)
    with open(out) as f:
        lines = f.read().splitlines()
    listing = conv.read_listing(path, tz=tz)
    assert listing.warnings == log_warnings(p.stderr)
    assert len(listing) == len(lines) == 3001
    frame = listing.to_pandas()
    times = frame["time"].dt.strftime("%Y-%m-%d %H:%M:%S.%f").str[:-3]
    got = [f"{t}, {a:.4f}, {o:.4f}" for t, a, o in zip(times, listing.lat, listing.lon)]
    assert got == lines
    fields = [line.split(", ") for line in lines]
    np.testing.assert_array_equal(listing.lat, [float(f[1]) for f in fields])
    np.testing.assert_array_equal(listing.lon, [float(f[2]) for f in fields])
    assert listing.lat[-1] == 95.0 and listing.lon[-1] == -181.0


def test_listing_zone_from_tz(monkeypatch, tmp_path):
    path = write_dump(tmp_path / "z.dump", walk_records(8, 1))
    monkeypatch.setenv("TZ", "Asia/Kathmandu")
    first = conv.read_listing(path).to_pandas()["time"][0]
    assert first.utcoffset() == datetime.timedelta(hours=5, minutes=45)
    for value in ("", "UTC", "No/Such_Zone", "../etc/localtime"):
        monkeypatch.setenv("TZ", value)
        assert conv.read_listing(path).to_pandas()["time"][0].utcoffset() == datetime.timedelta(0)


def test_files_that_cannot_be_used(tmp_path):
    missing = str(tmp_path / "nope.dump")
    with pytest.raises(FileNotFoundError) as e:
        conv.read_track(missing)
    assert e.value.errno == errno.ENOENT
    assert e.value.strerror == "open %s: no such file or directory" % missing
    with pytest.raises(IsADirectoryError) as e:
        conv.read_listing(tmp_path)
    assert (e.value.errno, e.value.strerror) == (errno.EISDIR,
                                                 "read %s: is a directory" % tmp_path)
    odd = os.fsencode(str(tmp_path)) + b"/caf\xe9.dump"  # not UTF-8
    with pytest.raises(FileNotFoundError) as e:
        conv.read_track(odd)
    assert e.value.strerror == "open %s: no such file or directory" % os.fsdecode(odd)
    with open(odd, "w") as f:
        f.write(open(SAMPLE).read())
    assert len(conv.read_track(odd)) == 132
    assert len(conv.read_track(pathlib.Path(SAMPLE))) == 132
    assert conv.read_track(os.fsencode(SAMPLE)).path == SAMPLE
    empty = write_dump(tmp_path / "empty.dump", b"")
    t = conv.read_track(empty)
    assert len(t) == 0 and t.warnings == [] and t.summary["points"] == 0
    assert t.summary["first_ms"] is None and t.summary["typical_kmh"] is None
    assert t.to_pandas().shape == (0, 6)


@pytest.mark.parametrize("kwargs, message", [
    ({"time_from": "2024-07-11"},
     'invalid value "2024-07-11" for time_from: use a time like 2024-07-11T00:00:00+02:00'),
    ({"time_to": "yesterday"},
     'invalid value "yesterday" for time_to: use a time like 2024-07-11T00:00:00+02:00'),
    ({"time_from": "2024-07-11T00:00:00Z", "time_to": "2024-07-11T02:00:00+02:00"},
     'invalid value "2024-07-11T02:00:00+02:00" for time_to: not later than time_from'),
    ({"time_from": datetime.datetime(2024, 7, 11)},
     "invalid value datetime.datetime(2024, 7, 11, 0, 0) for time_from: "
     "a datetime needs its time zone"),
])
def test_bad_windows(kwargs, message):
    with pytest.raises(ValueError) as e:
        conv.read_track(SAMPLE, **kwargs)
    assert str(e.value) == message
    with pytest.raises(TypeError):
        conv.read_track(SAMPLE, time_from=1500000000)


def test_window(fixtures):
    path, _ = fixtures["hike"]
    frm, to = "2024-08-02T08:00:00+02:00", "2024-08-02T12:30:00.5Z"
    ms, lat, _ = csv_columns(path, "-from", frm, "-to", to)
    berlin = datetime.timezone(datetime.timedelta(hours=2))
    for a, b in ((frm, to), (datetime.datetime(2024, 8, 2, 8, tzinfo=berlin),
                             datetime.datetime(2024, 8, 2, 12, 30, 0, 499001,
                                               tzinfo=datetime.timezone.utc))):
        track = conv.read_track(path, time_from=a, time_to=b)
        np.testing.assert_array_equal(track.time_ms, ms)
        np.testing.assert_array_equal(track.lat, lat)
        assert track.summary["points"] == len(ms) > 1000


def test_engines_agree(fixtures):
    path, _ = fixtures["hike"]
    a = conv._read_track(path, "plain")
    b = conv._read_track(path, "two_cores")
    for name in ("time_ms", "lat", "lon", "segment", "state", "distance_m"):
        np.testing.assert_array_equal(getattr(a, name), getattr(b, name))
    assert a.summary == b.summary
    la, lb = conv._read_listing(path, "plain"), conv._read_listing(path, "two_cores")
    np.testing.assert_array_equal(la.time_ms, lb.time_ms)


def test_nothing_is_printed(capfd, tmp_path):
    path = write_dump(tmp_path / "j.dump", walk_records(48, 2), junk={0, 1, 2})
    assert len(conv.read_track(path).warnings) == 3
    assert len(conv.read_listing(path).warnings) == 3
    with pytest.raises(OSError):
        conv.read_track(str(tmp_path / "none"))
    assert capfd.readouterr() == ("", "")


def test_two_threads_read_at_once(fixtures, tmp_path):
    # One thread reads a dump from a pipe, which feeds it only once another
    # thread has read a dump of its own from start to end: both reads are
    # under way at once, which only a reader that lets the GIL go allows.
    fifo = str(tmp_path / "pipe.dump")
    os.mkfifo(fifo)
    result = {}
    reader = threading.Thread(target=lambda: result.update(t=conv.read_track(fifo)),
                              daemon=True)
    reader.start()
    while True:  # until the reader has the pipe open, inside read_track
        try:
            w = os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
            break
        except OSError as e:
            assert e.errno == errno.ENXIO
            reader.join(0.001)
    other = {}
    side = threading.Thread(target=lambda: other.update(t=conv.read_track(fixtures["walk"][0])))
    side.start()
    side.join(60)
    assert len(other["t"]) == 3875 and "t" not in result
    os.set_blocking(w, True)
    with open(SAMPLE, "rb") as f:
        os.write(w, f.read())
    os.close(w)
    reader.join(60)
    assert not reader.is_alive()
    assert len(result["t"]) == 132


def test_documented():
    text = pydoc.render_doc(conv, renderer=pydoc.plaintext)
    for word in ("read_track", "read_listing", "MOVING = 0", "STOPPED = 1",
                 "GLITCH_POSITION = 2", "GLITCH_TIME = 3", "to_pandas", "OSError"):
        assert word in text, word
    for f in (conv.read_track, conv.read_listing, conv.Track, conv.Listing,
              conv.Track.to_pandas, conv.Listing.to_pandas, conv.local_zone):
        assert f.__doc__ and len(f.__doc__) > 40, f
    frame = conv.read_track(SAMPLE).to_pandas("Europe/London")
    assert list(frame.columns) == ["time", "lat", "lon", "segment", "state", "distance_m"]
    assert str(frame["time"].dt.tz) == "Europe/London"
    assert frame["time"][0].isoformat() == "2017-07-15T00:59:00.120000+01:00"
    assert repr(conv.read_track(SAMPLE)).startswith("<conv.Track ")
