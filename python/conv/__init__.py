"""Tracks and listings of GPS position records from hex dumps, as numpy arrays.

conv reads the hex dumps that the programs conv and conv-track read, with
their engine (on two cores for a dump of 8 MiB or more), their rules and
their warnings, and gives the records as numpy arrays instead of text:

    >>> import conv
    >>> track = conv.read_track("walk.dump")
    >>> track.time_ms, track.lat, track.lon      # int64 ms UTC, float64 degrees
    >>> track.summary["distance_m"]              # the HTML report's figures
    >>> frame = track.to_pandas()                # tz-aware times

    >>> listing = conv.read_listing("walk.dump") # every record, as conv lists it

Each point of a Track has a state, a small integer:

    MOVING = 0           a point kept, in no stop
    STOPPED = 1          a point kept, within a stop (3 minutes or more
                         within 50 m)
    GLITCH_POSITION = 2  a glitch: a position the track could not have
                         reached and left
    GLITCH_TIME = 3      a glitch: a time far out of line with its
                         neighbours'

as conv-track's HTML report judges them (man conv-track: GLITCHES, the
summary's Stops); STATE_NAMES maps them to their names.

Errors are exceptions with the programs' own messages: OSError (with its
errno, and the subclass that goes with it, as FileNotFoundError) for a dump
that cannot be opened or read, ValueError for a bad window of time,
EOFError for a dump whose bytes end inside a record ("unexpected EOF"; the
exception's track or listing holds the whole records before it), and
MemoryError. Nothing is printed: the warnings come back in the result.

While a dump is read the GIL is let go, so several threads can read
several dumps at once. conv.dask reads many dumps on a Dask cluster.
"""

import datetime as _datetime
import os as _os

import numpy as _numpy  # the arrays' module, loaded before the first read

from . import _conv

__all__ = [
    "read_track", "read_listing", "Track", "Listing", "local_zone",
    "MOVING", "STOPPED", "GLITCH_POSITION", "GLITCH_TIME", "STATE_NAMES",
]

MOVING = _conv.MOVING
STOPPED = _conv.STOPPED
GLITCH_POSITION = _conv.GLITCH_POSITION
GLITCH_TIME = _conv.GLITCH_TIME
STATE_NAMES = {
    MOVING: "moving",
    STOPPED: "stopped",
    GLITCH_POSITION: "glitch_position",
    GLITCH_TIME: "glitch_time",
}

_INSTANT_HINT = "use a time like 2024-07-11T00:00:00+02:00"
_EPOCH = _datetime.datetime(1970, 1, 1, tzinfo=_datetime.timezone.utc)
_INT64_MIN = -(2**63)
_INT64_MAX = 2**63 - 1


class Track:
    """The track of a dump, as conv-track exports it: one row per point.

    Arrays (numpy, one value per point, in record order):
      time_ms     int64    the point's instant, milliseconds since 1970 UTC
      lat, lon    float64  degrees: the records' 1/10000 degrees / 10000
      segment     int32    the segment, from 0: a new one begins where
                           time goes back or on by more than 5 minutes
      state       uint8    MOVING, STOPPED, GLITCH_POSITION or GLITCH_TIME
      distance_m  float64  the distance travelled up to the point, over
                           the legs of conv-track's distance (the glitches
                           left out; across gaps not counted)

    The points are those of conv-track's GPX, GeoJSON, CSV and KML: the
    glitches are among them unless read_track(drop_glitches=True) left
    them out. The states, the distances and the summary are those of the
    HTML report, which leaves the glitches out always.

    Also:
      path        the dump's path, as given
      warnings    list of str: conv-track's warnings, without the date
      summary     dict: the HTML report's figures, their units in their
                  names (distance_m, moving_ms, typical_kmh, ...; None
                  where the report has none)
    """

    __slots__ = ("path", "time_ms", "lat", "lon", "segment", "state",
                 "distance_m", "warnings", "summary")

    def __init__(self, path, columns, warnings, summary):
        self.path = path
        self.time_ms = columns["time_ms"]
        self.lat = columns["lat"]
        self.lon = columns["lon"]
        self.segment = columns["segment"]
        self.state = columns["state"]
        self.distance_m = columns["distance_m"]
        self.warnings = warnings
        self.summary = summary

    def __len__(self):
        return len(self.time_ms)

    def __repr__(self):
        s = self.summary
        return "<conv.Track %r: %d points, %.2f km, %d glitches, %d warnings>" % (
            self.path, len(self), s.get("distance_m", 0) / 1000,
            s.get("glitches", 0), len(self.warnings))

    def to_pandas(self, tz="UTC"):
        """A pandas DataFrame of the points: time (tz-aware, in tz: a zone
        name or a tzinfo, UTC by default), lat, lon, segment, state,
        distance_m."""
        import pandas as pd
        time = pd.to_datetime(self.time_ms, unit="ms", utc=True)
        if tz is not None and tz != "UTC":
            time = time.tz_convert(tz)
        return pd.DataFrame({
            "time": time,
            "lat": self.lat,
            "lon": self.lon,
            "segment": self.segment,
            "state": self.state,
            "distance_m": self.distance_m,
        }, copy=False)


class Listing:
    """The records of a dump, as conv lists them: one row per record, the
    records out of range included.

      time_ms     int64    milliseconds since 1970 UTC (Time * 1000 + Msec)
      lat, lon    float64  degrees: the records' 1/10000 degrees / 10000
      path        the dump's path, as given
      warnings    list of str: conv's warnings, without the date
      tz          the zone of the listing's local times (to_pandas())
    """

    __slots__ = ("path", "time_ms", "lat", "lon", "warnings", "tz")

    def __init__(self, path, columns, warnings, tz):
        self.path = path
        self.time_ms = columns["time_ms"]
        self.lat = columns["lat"]
        self.lon = columns["lon"]
        self.warnings = warnings
        self.tz = tz

    def __len__(self):
        return len(self.time_ms)

    def __repr__(self):
        return "<conv.Listing %r: %d records, %d warnings>" % (
            self.path, len(self), len(self.warnings))

    def to_pandas(self):
        """A pandas DataFrame of the records: time (tz-aware, in the
        listing's zone), lat, lon."""
        import pandas as pd
        time = pd.to_datetime(self.time_ms, unit="ms", utc=True).tz_convert(self.tz)
        return pd.DataFrame({"time": time, "lat": self.lat, "lon": self.lon},
                            copy=False)


def _shown(value):
    return '"%s"' % value if isinstance(value, str) else repr(value)


def _bound(value, name, unset):
    """The milliseconds of a window's bound, as -from and -to take them."""
    if value is None:
        return unset
    if isinstance(value, str):
        ms = _conv.parse_instant(value)
        if ms is None:
            raise ValueError("invalid value %s for %s: %s" % (_shown(value), name, _INSTANT_HINT))
        return ms
    if isinstance(value, _datetime.datetime):
        if value.tzinfo is None or value.utcoffset() is None:
            raise ValueError("invalid value %s for %s: a datetime needs its time zone"
                             % (_shown(value), name))
        delta = value - _EPOCH
        us = (delta.days * 86400 + delta.seconds) * 1000000 + delta.microseconds
        return -(-us // 1000)  # rounded up, as -from and -to round
    raise TypeError("%s: an RFC 3339 time (str) or a datetime with its time zone, not %s"
                    % (name, type(value).__name__))


def _window(time_from, time_to):
    from_ms = _bound(time_from, "time_from", _INT64_MIN)
    to_ms = _bound(time_to, "time_to", _INT64_MAX)
    if from_ms >= to_ms:
        raise ValueError("invalid value %s for time_to: not later than time_from"
                         % _shown(time_to))
    return from_ms, to_ms


def _raise(error, path, partial):
    kind, err, message = error
    if kind == "file":
        raise OSError(err, message)
    if kind == "partial":
        e = EOFError(message)
        setattr(e, "track" if isinstance(partial, Track) else "listing", partial)
        raise e
    if kind == "memory":
        raise MemoryError(message)
    raise RuntimeError("%s: %s" % (path, message))


def _read_track(path, engine, time_from=None, time_to=None, drop_glitches=False):
    from_ms, to_ms = _window(time_from, time_to)
    raw = _os.fsencode(path)
    columns, warnings, summary, error = _conv.read_track(
        raw, from_ms, to_ms, bool(drop_glitches), engine)
    shown = path if isinstance(path, str) else _os.fsdecode(raw)
    track = Track(shown, columns, warnings, summary) if columns else None
    if error is not None:
        _raise(error, shown, track)
    return track


def read_track(path, *, time_from=None, time_to=None, drop_glitches=False):
    """Reads the dump at path as conv-track does and returns its Track.

    path: str, bytes or os.PathLike. time_from and time_to take only the
    records from time_from on, up to but not including time_to, as
    conv-track's -from and -to: RFC 3339 times with seconds and Z or an
    offset ("2024-07-11T00:00:00+02:00"), or datetime objects with their
    time zone; either may be None. drop_glitches leaves the glitches out of
    the points, as conv-track's -drop-glitches.

    Raises OSError (with errno) when the dump cannot be opened or read,
    ValueError for a bad window, EOFError when its bytes end inside a
    record (the exception's track holds the whole records), MemoryError.
    The GIL is let go while the dump is read.
    """
    return _read_track(path, "auto", time_from, time_to, drop_glitches)


_ZONE_DIRS = ("/usr/share/zoneinfo/", "/usr/share/lib/zoneinfo/", "/usr/lib/locale/TZ/")


def _zone_file(path):
    try:
        from dateutil import tz as dtz
        st = _os.stat(path)
        import stat
        if not stat.S_ISREG(st.st_mode) or st.st_size > 256 * 1024:
            return None
        with open(path, "rb") as f:
            return dtz.tzfile(f, filename=path)
    except (OSError, ValueError):
        return None


def local_zone():
    """The zone of conv's listing, as conv takes it from TZ: the zone file
    /etc/localtime when TZ is unset, UTC when it is empty or UTC, else the
    zone file of that name; UTC when none loads. A tzinfo, or "UTC"."""
    name = _os.environ.get("TZ")
    if name is None:
        return _zone_file("/etc/localtime") or "UTC"
    if name in ("", "UTC") or ".." in name.split("/"):
        return "UTC"
    for d in _ZONE_DIRS:
        zone = _zone_file(d + name)
        if zone is not None:
            return zone
    return "UTC"


def read_listing(path, tz=None):
    """Reads the dump at path as conv does and returns its Listing: every
    record, those out of range included, with conv's warnings.

    tz is the zone of the listing's local times (Listing.to_pandas()): a
    zone name or a tzinfo; None takes it from TZ as conv does
    (local_zone()). Errors as read_track's.
    """
    return _read_listing(path, "auto", tz)


def _read_listing(path, engine, tz=None):
    raw = _os.fsencode(path)
    columns, warnings, error = _conv.read_listing(raw, engine)
    shown = path if isinstance(path, str) else _os.fsdecode(raw)
    listing = Listing(shown, columns, warnings, local_zone() if tz is None else tz) \
        if columns else None
    if error is not None:
        _raise(error, shown, listing)
    return listing
