#!/usr/bin/python3
"""Writes conv-track HTML reports from lists of points, for trying the viewer
without the program, and the values that tests/report_browser_test.py must
then find in them.

The data block is computed here from all the points by the rules of
report/report-data.md (glitches, segments, distance, unwrapped
longitudes, projection, colours, zone offsets, legs, speed figures and
speed buckets), so this is also a plain reference of those rules. One
difference: the points drawn are thinned once, at the end, to half a
pixel, without the program's cap of 131072 points; give at most that many.

The page comes from cmake/embed_report.cmake, run here unless --template
names a page it has built.

    report_sample.py --scenarios DIR
        writes DIR/NAME.html and DIR/NAME.expect.json for each built-in
        track: walk, gaps, antimeridian, single, empty, limits, big, loop,
        hike, ride.
    report_sample.py --points TRACK.json --html OUT.html [--expect OUT.json]
        TRACK.json: {"name": ..., "bytes": ..., "zone": ..., "outOfRange": ...,
        "linesNotMatched": ..., "lengthNotMatched": ..., "fromMs": ...,
        "toMs": ..., "points": [[ms, lat, lon, record], ...]} (all but points
        optional; a point's record index is its place in the list unless
        given; the points are those within the window).
    report_sample.py --csv TRACK.csv --name NAME --bytes N --html OUT.html
        the points of conv-track's CSV export.
"""

import argparse
import datetime
import json
import math
import os
import random
import subprocess
import sys
import tempfile
import zoneinfo

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..")

ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
EARTH_RADIUS = 6371008.8
RADIANS_PER_UNIT = math.pi / 180 / 10000
METRES_PER_UNIT = EARTH_RADIUS * RADIANS_PER_UNIT
UNITS_PER_TURN = 3600000
SEGMENT_GAP_MS = 300000

# The SVG export's page and colours.
PAGE_WIDTH, PAGE_HEIGHT, MARGIN = 1000, 800, 40
MAP_WIDTH, MAP_HEIGHT = PAGE_WIDTH - 2 * MARGIN, PAGE_HEIGHT - 2 * MARGIN
MAX_SCALE = MAP_WIDTH / 10
STEPS = 64
GRADIENT = [(0.0, (0x2B, 0x3C, 0xC8)), (0.35, (0x00, 0x9C, 0xA8)),
            (0.65, (0xE8, 0xA0, 0x00)), (1.0, (0xD0, 0x10, 0x20))]

# The rules of the speed figures.
SPEED = {"legMinMs": 10000, "legMinM": 50, "legMaxMs": 60000, "movingKmh": 2,
         "wildKmh": 1200, "typicalPct": 50, "highPct": 95, "distanceLegM": 30}
LEVELS, DETAIL_STEP = 4, 4
STOP_RADIUS_M, STOP_MIN_MS, LISTED_STOPS = 50, 180000, 2000
LISTED_SPLITS = 1000
MAX_TRANSITIONS = 1000
FIRST_BUCKET_MS = 1000
MAX_BUCKETS = 2048

# The rules of glitches and of the distance.
GLITCH_JUMP_M, GLITCH_SPEED_FACTOR, GLITCH_MAX_RUN, GLITCH_SPEED_STEPS = 200, 4, 5, 15
DISTANCE_LEG_M = 30
LISTED_GLITCHES = 500


# ---- Encoding -------------------------------------------------------------

def vlq(values):
    out = []
    for v in values:
        z = 2 * v if v >= 0 else -2 * v - 1
        while z >= 32:
            out.append(ALPHABET[32 + z % 32])
            z //= 32
        out.append(ALPHABET[z])
    return "".join(out)


def deltas(values):
    return [v - (values[i - 1] if i else 0) for i, v in enumerate(values)]


def runs(values):
    """The VLQ string of pairs (index, value) where the value changes from
    the point before (from 0), each the difference from the pair before."""
    pairs, index, value = [], 0, 0
    for i, v in enumerate(values):
        if v != value:
            pairs += [i - index, v - value]
            index, value = i, v
    return vlq(pairs)


# ---- Geometry -----------------------------------------------------------

def lon_step(a, b):
    d = b - a
    if d > 1800000:
        d -= 3600000
    if d < -1800000:
        d += 3600000
    return d


def great_circle(lat1, lon1, lat2, lon2):
    p1, p2 = lat1 * RADIANS_PER_UNIT, lat2 * RADIANS_PER_UNIT
    dp = (lat2 - lat1) * RADIANS_PER_UNIT
    dl = lon_step(lon1, lon2) * RADIANS_PER_UNIT
    a = math.sin(dp / 2) ** 2 + math.cos(p1) * math.cos(p2) * math.sin(dl / 2) ** 2
    return 2 * EARTH_RADIUS * math.asin(min(1.0, math.sqrt(a)))


def colour(f):
    a = 0
    while a + 2 != len(GRADIENT) and f > GRADIENT[a + 1][0]:
        a += 1
    (fa, ca), (fb, cb) = GRADIENT[a], GRADIENT[a + 1]
    t = min(max((f - fa) / (fb - fa), 0.0), 1.0)
    return "#" + "".join("%02x" % math.floor(x + (y - x) * t + 0.5) for x, y in zip(ca, cb))


def frame(lats, lons_u):
    min_lat, max_lat = min(lats), max(lats)
    min_lon, max_lon = min(lons_u), max(lons_u)
    mid = (min_lat + max_lat) / 2
    lon_scale = max(math.cos(mid * RADIANS_PER_UNIT), 0.0)
    w = (max_lon - min_lon) * lon_scale
    h = max_lat - min_lat
    scale = MAX_SCALE
    if w > 0:
        scale = min(scale, MAP_WIDTH / w)
    if h > 0:
        scale = min(scale, MAP_HEIGHT / h)
    return {"width": PAGE_WIDTH, "height": PAGE_HEIGHT, "margin": MARGIN,
            "lonScale": lon_scale, "scale": scale,
            "x0": MARGIN + (MAP_WIDTH - w * scale) / 2,
            "y0": MARGIN + (MAP_HEIGHT - h * scale) / 2,
            "minLon": min_lon, "maxLat": max_lat}


def thin(ms, lats, lons_u, starts, lon_scale, tol):
    """The indices kept and whether each starts a line: repeated positions
    go first, then points within tol (1/10000 degree of latitude) of the
    last kept one, as the SVG export's thinner does at the end."""
    kept = []
    for i in range(len(ms)):
        if kept and lats[i] == lats[kept[-1][0]] and lons_u[i] == lons_u[kept[-1][0]]:
            continue
        kept.append((i, starts[i] or not kept))
    out = kept[:1]
    for i, line in kept[1:]:
        k = out[-1][0]
        if abs(lats[i] - lats[k]) <= tol and abs(lons_u[i] - lons_u[k]) * lon_scale <= tol:
            continue
        out.append((i, line))
    return out


# ---- Speeds ---------------------------------------------------------------

class Speeds:
    """Legs, the histogram of moving time, the fastest leg and the chart's
    buckets, in one pass and bounded memory."""

    def __init__(self):
        self.legs = self.wild = self.moving_ms = 0
        self.histogram = [0] * (SPEED["wildKmh"] * 10 + 1)
        self.fastest = None  # (kmh10, end ms)
        self.bucket_ms = FIRST_BUCKET_MS
        self.buckets = {}  # key: [metres, ms, decimetres, moving ms]
        self.kmh_legs = []  # (from record, to record, kmh10), not implausible

    def spread(self, t_a, t_b, share):
        w = self.bucket_ms
        for key in range(t_a // w, (t_b - 1) // w + 1):
            part = min(t_b, (key + 1) * w) - max(t_a, key * w)
            share(self.buckets.setdefault(key, [0.0, 0, 0.0, 0]), part)
        if len(self.buckets) > MAX_BUCKETS:
            while len(self.buckets) > MAX_BUCKETS // 2:
                self.bucket_ms *= 2
                merged = {}
                for key, values in sorted(self.buckets.items()):
                    b = merged.setdefault(key // 2, [0.0, 0, 0.0, 0])
                    for k in range(4):
                        b[k] += values[k]
                self.buckets = merged

    def add_distance(self, t_a, t_b, metres):
        if t_b <= t_a:
            return

        def share(b, part):
            b[2] += metres * 10 * part / (t_b - t_a)
        self.spread(t_a, t_b, share)

    def add_leg(self, t_a, t_b, metres, rec_a, rec_b):
        """The leg's time moving, or None when it is implausible."""
        span = t_b - t_a
        kmh = metres * 3600 / span
        self.legs += 1
        if kmh > SPEED["wildKmh"]:
            self.wild += 1
            return None
        kmh10 = math.floor(kmh * 10 + 0.5)
        if self.fastest is None or kmh10 > self.fastest[0]:
            self.fastest = (kmh10, t_b)
        self.kmh_legs.append((rec_a, rec_b, kmh10))
        moving = kmh >= SPEED["movingKmh"]
        if moving:
            self.moving_ms += span
            self.histogram[kmh10] += span

        def share(b, part):
            b[0] += metres * part / span
            b[1] += part
            if moving:
                b[3] += part
        self.spread(t_a, t_b, share)
        return span if moving else 0

    def percentile(self, pct):
        if self.moving_ms == 0:
            return None
        total = 0
        for k, t in enumerate(self.histogram):
            total += t
            if total * 100 >= pct * self.moving_ms:
                return k
        raise AssertionError("the histogram holds less than the moving time")

    def series(self):
        values, last = [], 0
        total, rounded = 0.0, 0
        for key in sorted(self.buckets):
            metres, ms, dm, moving = self.buckets[key]
            kmh10 = math.floor(metres * 36000 / ms + 0.5) if ms > 0 else -1
            total += dm
            now = math.floor(total + 0.5)
            values += [key - last, kmh10, now - rounded, moving]
            rounded = now
            last = key
        return vlq(values)


# ---- Glitches and distance --------------------------------------------------

def glitches(points):
    """Decides which points are glitches by the rules of
    src/track/analysis/glitches.h, reading the whole list at once. Returns the
    kept indices and the glitches as (index, kind), kind 0 for a position and
    1 for a time."""
    n = len(points)

    speeds = {}

    def speed_after(k):  # of the step from k to k + 1, or None
        if k not in speeds:
            dt = points[k + 1][0] - points[k][0]
            speeds[k] = (None if dt <= 0 or dt > SEGMENT_GAP_MS else
                         great_circle(points[k][1], points[k][2], points[k + 1][1], points[k + 1][2]) * 1000 / dt)
        return speeds[k]

    def reaches(steps, v):
        speeds = [s for s in steps if s is not None]
        return bool(speeds) and 2 * sum(1 for s in speeds if s >= v) >= len(speeds)

    def judge(a, x):
        dt = points[x][0] - points[a][0]
        if dt < 0:
            return "back"
        if dt > SEGMENT_GAP_MS:
            return "forward"
        d = great_circle(points[a][1], points[a][2], points[x][1], points[x][2])
        if d <= GLITCH_JUMP_M:
            return "fine"
        if dt == 0:
            return "implausible"
        v = (d - GLITCH_JUMP_M) * 1000 / (GLITCH_SPEED_FACTOR * dt)
        before = [speed_after(k - 1) for k in range(max(a - GLITCH_SPEED_STEPS, 0) + 1, a + 1)]
        after = [speed_after(k) for k in range(x, min(x + GLITCH_SPEED_STEPS, n - 1))]
        return "fine" if reaches(before, v) or reaches(after, v) else "implausible"

    state = [None] * n
    anchor, run_start, run_kept = None, 0, 0
    i = 0
    while i < n:
        step = "fine" if anchor is None else judge(anchor, i)
        if step == "fine":
            if anchor is None:
                run_start, run_kept = i, 0
            state[i], anchor, run_kept = "kept", i, run_kept + 1
            i += 1
            continue
        kind = 0 if step == "implausible" else 1
        back = next((j for j in range(i + 1, min(i + GLITCH_MAX_RUN, n - 1) + 1)
                     if judge(anchor, j) == "fine"), None)
        if back is not None:
            for k in range(i, back):
                state[k] = kind
            i = back
            continue
        if step != "forward":
            b, a = run_kept, 1
            while a <= GLITCH_MAX_RUN and i + a < n:
                dt = points[i + a][0] - points[i + a - 1][0]
                if dt < 0 or dt > SEGMENT_GAP_MS:
                    break
                a += 1
            if b <= GLITCH_MAX_RUN and a > b:
                for k in range(run_start, i):
                    if state[k] == "kept":
                        state[k] = kind
            elif a <= GLITCH_MAX_RUN and a < b:
                for k in range(i, i + a):
                    state[k] = kind
                i += a
                continue
        state[i], anchor, run_start, run_kept = "kept", i, i, 1
        i += 1
    kept = [k for k in range(n) if state[k] == "kept"]
    found = [(k, state[k]) for k in range(n) if state[k] != "kept"]
    return kept, found


def trunc_div(a, b):
    """a / b rounded towards 0, as C++ divides integers."""
    q = abs(a) // b
    return q if a >= 0 else -q


class Splits:
    """Per local day, per segment and per kilometre."""

    def __init__(self, zone):
        self.zone = zone
        self.day = self.segment = None
        self.days, self.segments, self.km = [], [], []
        self.day_count = self.segment_count = self.km_count = 0
        self.along = 0.0
        self.km_moving = 0

    def close(self, which):
        split = getattr(self, which)
        if split is None:
            return
        setattr(self, which, None)
        setattr(self, which + "_count", getattr(self, which + "_count") + 1)
        out = self.days if which == "day" else self.segments
        if len(out) < LISTED_SPLITS:
            out.append(split)

    def point(self, p, starts):
        ms, lat, lon = p[0], p[1], p[2]
        local = ms // 1000 + offset_of(self.zone, ms)
        day = local // 86400
        if self.day is None or day != self.day[0]:
            self.close("day")
            self.day = [day, ms, ms, lat, lon, lat, lon, 0.0, 0]
        if self.segment is None or starts:
            self.close("segment")
            self.segment = [ms, ms, lat, lon, lat, lon, 0.0, 0]
        self.day[2], self.day[5], self.day[6] = ms, lat, lon
        self.segment[1], self.segment[4], self.segment[5] = ms, lat, lon

    def distance(self, t_a, t_b, metres):
        self.day[7] += metres
        self.segment[6] += metres
        before = self.along
        self.along += metres
        mark = math.floor(before / 1000) * 1000 + 1000
        while mark <= self.along:
            at = t_a + math.floor((mark - before) / metres * (t_b - t_a) + 0.5)
            self.km_count += 1
            if len(self.km) < LISTED_SPLITS:
                self.km.append([at, self.km_moving])
            self.km_moving = 0
            mark += 1000

    def moving(self, ms):
        self.day[8] += ms
        self.segment[7] += ms
        self.km_moving += ms

    def finish(self):
        self.close("day")
        self.close("segment")


class Stops:
    """Runs of points of one segment, each within STOP_RADIUS_M of the mean
    of the run before it, lasting STOP_MIN_MS or more."""

    def __init__(self):
        self.run = None  # [start ms, end ms, lat sum, lon sum, lon0, n, cos]
        self.list, self.count, self.total_ms = [], 0, 0

    def end(self):
        run, self.run = self.run, None
        if run is None or run[1] - run[0] < STOP_MIN_MS:
            return
        self.count += 1
        self.total_ms += run[1] - run[0]
        if len(self.list) < LISTED_STOPS:
            lon = run[4] + trunc_div(run[3], run[5])
            if lon > 1800000:
                lon -= 3600000
            if lon < -1800000:
                lon += 3600000
            self.list.append([run[0], run[1], trunc_div(run[2], run[5]), lon])

    def add(self, p, starts):
        ms, lat, lon = p[0], p[1], p[2]
        run = self.run
        if run is not None and not starts:
            n = run[5]
            dy = lat - run[2] / n
            dx = (lon_step(run[4], lon) - run[3] / n) * run[6]
            if (dy * dy + dx * dx) * METRES_PER_UNIT ** 2 <= STOP_RADIUS_M ** 2:
                run[1] = ms
                run[2] += lat
                run[3] += lon_step(run[4], lon)
                run[5] += 1
                return
        self.end()
        self.run = [ms, ms, lat, 0, lon, 1, math.cos(lat * RADIANS_PER_UNIT)]


def figures(points, starts, zone):
    """The figures of the report over points ([ms, lat, lon, record]) in one
    pass, in the program's order: the distance's legs, the splits, the
    speeds' legs, the stops."""
    speeds, splits, stops = Speeds(), Splits(zone), Stops()
    along = across = 0.0
    anchor = last = None  # of the distance: [ms, lat, lon]
    anchor_is_last = False
    speed_anchor = None

    def distance_leg(t_a, t_b, metres):
        splits.distance(t_a, t_b, metres)
        speeds.add_distance(t_a, t_b, metres)

    for i, p in enumerate(points):
        ms, lat, lon = p[0], p[1], p[2]
        leg = None
        if last is not None and not starts[i] and (lat, lon) == (last[1], last[2]):
            last = [ms, lat, lon]
        elif last is None or starts[i]:
            if last is not None:
                if not anchor_is_last:
                    leg = (anchor[0], last[0],
                           great_circle(anchor[1], anchor[2], last[1], last[2]))
                    along += leg[2]
                if ms > last[0]:
                    across += great_circle(last[1], last[2], lat, lon)
            anchor = last = [ms, lat, lon]
            anchor_is_last = True
        else:
            d = great_circle(anchor[1], anchor[2], lat, lon)
            last = [ms, lat, lon]
            anchor_is_last = False
            if d >= SPEED["distanceLegM"]:
                leg = (anchor[0], ms, d)
                along += d
                anchor = last
                anchor_is_last = True
        if starts[i]:
            if leg:
                distance_leg(*leg)
            splits.point(p, True)
            speed_anchor = p
        else:
            splits.point(p, False)
            if leg:
                distance_leg(*leg)
            dt = ms - speed_anchor[0]
            if dt >= SPEED["legMinMs"]:
                metres = great_circle(speed_anchor[1], speed_anchor[2], lat, lon)
                if metres >= SPEED["legMinM"] or dt >= SPEED["legMaxMs"]:
                    moving = speeds.add_leg(speed_anchor[0], ms, metres,
                                            speed_anchor[3], p[3])
                    if moving:
                        splits.moving(moving)
                    speed_anchor = p
        stops.add(p, starts[i])
    if last is not None and not anchor_is_last:
        leg = (anchor[0], last[0], great_circle(anchor[1], anchor[2], last[1], last[2]))
        along += leg[2]
        distance_leg(*leg)
    splits.finish()
    stops.end()
    return speeds, splits, stops, along, across


# ---- The data block ---------------------------------------------------------

def offset_of(zone, ms):
    if zone is None:
        return 0
    t = datetime.datetime.fromtimestamp(ms // 1000, tz=zone)
    return int(t.utcoffset().total_seconds())


def zone_info(zone, zone_name, lo, hi):
    """The zone's offset and abbreviation at instant ms."""
    def at(ms):
        if zone is None:
            return 0, "UTC"
        t = datetime.datetime.fromtimestamp(ms // 1000, tz=zone)
        return int(t.utcoffset().total_seconds()), t.tzname()

    out = [[lo, *at(lo)]]
    # Whole days at a time, and to the second where the zone changed.
    t = (lo // 1000 + 1) * 1000
    while t <= hi and len(out) < MAX_TRANSITIONS:
        step = min(86400000, hi - t + 1000)
        if at(t) == tuple(out[-1][1:]) and at(t + step - 1000) == tuple(out[-1][1:]):
            t += step
            continue
        a, b = t, t + step - 1000  # a change lies in (a - 1 s, b]
        if at(a) == tuple(out[-1][1:]):
            while b - a > 1000:
                mid = a + (b - a) // 2000 * 1000
                if at(mid) == tuple(out[-1][1:]):
                    a = mid
                else:
                    b = mid
            a = b
        out.append([a, *at(a)])
        t = a + 1000
    return out


def levels(ms, lats, lons_u, starts, lon_scale, scale):
    """The points kept at the finest level of detail, whether each starts a
    line, and the coarsest level that draws each."""
    tolerances = [0.5 / scale / DETAIL_STEP ** k for k in range(LEVELS)]
    kept = thin(ms, lats, lons_u, starts, lon_scale, tolerances[-1])
    level = [LEVELS - 1] * len(kept)
    for k in range(LEVELS - 2, -1, -1):
        last = None
        for j, (i, _) in enumerate(kept):
            if level[j] > k + 1:
                continue
            if (last is not None and abs(lats[i] - lats[last]) <= tolerances[k] and
                    abs(lons_u[i] - lons_u[last]) * lon_scale <= tolerances[k]):
                continue
            level[j] = k
            last = i
    return kept, level, tolerances


def report_data(track):
    given = [p if len(p) > 3 else p + [i] for i, p in enumerate(track.get("points", []))]
    kept_at, found = glitches(given)
    points = [given[i] for i in kept_at]
    zone_name = track.get("zone") or "UTC"
    zone = None if zone_name == "UTC" else zoneinfo.ZoneInfo(zone_name)
    n = len(points)
    ms = [p[0] for p in points]
    lats = [p[1] for p in points]
    lons = [p[2] for p in points]
    recs = [p[3] for p in points]
    starts = [i == 0 or ms[i] < ms[i - 1] or ms[i] - ms[i - 1] > SEGMENT_GAP_MS
              for i in range(n)]
    lons_u = []
    for i in range(n):
        lons_u.append(lons[0] if i == 0 else lons_u[-1] + lon_step(lons[i - 1], lons[i]))
    if lons_u and max(lons_u) - min(lons_u) > UNITS_PER_TURN:
        lons_u = list(lons)  # round the world: the longitudes as stored

    gaps = sum(1 for i in range(1, n) if ms[i] - ms[i - 1] > SEGMENT_GAP_MS)
    gap_ms = sum(ms[i] - ms[i - 1] for i in range(1, n)
                 if ms[i] - ms[i - 1] > SEGMENT_GAP_MS)
    back = sum(1 for i in range(1, n) if ms[i] < ms[i - 1])
    speeds, splits, stops, distance, gap_distance = figures(points, starts, zone)
    kmh_of = {}
    for rec_a, rec_b, kmh10 in speeds.kmh_legs:
        for r in range(rec_a + 1, rec_b + 1):
            kmh_of[r] = kmh10

    none = n == 0
    if n:
        fr = frame(lats, lons_u)
        kept, level, tolerances = levels(ms, lats, lons_u, starts, fr["lonScale"],
                                         fr["scale"])
    else:
        kept, level = [], []
        tolerances = [0.5 / MAX_SCALE / DETAIL_STEP ** k for k in range(LEVELS)]
    idx = [i for i, _ in kept]
    return {
        "format": "conv-track report",
        "version": 2,
        "generator": "conv-track 1.0.0",
        "dump": {"name": track.get("name", "track.dump"), "bytes": track.get("bytes", 0)},
        "zone": {"label": zone_name,
                 "transitions": zone_info(zone, zone_name, min(ms), max(ms)) if n else
                 [[0, *zone_info(zone, zone_name, 0, 0)[0][1:]]]},
        "window": {"fromMs": track.get("fromMs"), "toMs": track.get("toMs")},
        "extent": None if none else {"minLat": min(lats), "maxLat": max(lats),
                                     "minLonU": min(lons_u), "maxLonU": max(lons_u)},
        "palette": [colour((c + 0.5) / STEPS) for c in range(STEPS)],
        "summary": {
            "points": n, "segments": sum(starts), "gaps": gaps, "gapMs": gap_ms,
            "backSteps": back, "segmentGapMs": SEGMENT_GAP_MS,
            "firstMs": None if none else ms[0], "lastMs": None if none else ms[-1],
            "minMs": None if none else min(ms), "maxMs": None if none else max(ms),
            "distanceM": distance,
            "gapDistanceM": gap_distance,
            "movingMs": speeds.moving_ms, "legs": speeds.legs, "wildLegs": speeds.wild,
            "typicalKmh10": speeds.percentile(SPEED["typicalPct"]),
            "p95Kmh10": speeds.percentile(SPEED["highPct"]),
            "fastestKmh10": speeds.fastest[0] if speeds.fastest else None,
            "fastestMs": speeds.fastest[1] if speeds.fastest else None,
            "glitches": len(found),
            "stops": stops.count, "stopMs": stops.total_ms,
            "outOfRange": track.get("outOfRange", 0),
            "linesNotMatched": track.get("linesNotMatched", 0),
            "lengthNotMatched": track.get("lengthNotMatched", 0),
        },
        "track": {
            "n": len(idx),
            "tolerances": tolerances,
            "ms": vlq(deltas([ms[i] for i in idx])),
            "lat": vlq(deltas([lats[i] for i in idx])),
            "lon": vlq(deltas([lons[i] for i in idx])),
            "turns": runs([(lons_u[i] - lons[i]) // UNITS_PER_TURN for i in idx]),
            "lines": vlq(deltas([k for k, (_, line) in enumerate(kept) if line])),
            "level": "".join(ALPHABET[v] for v in level),
            "rec": vlq(deltas([recs[i] for i in idx])),
            "kmh": vlq(deltas([kmh_of.get(recs[i], -1) for i in idx])),
        },
        "start": None if none else [lats[0], lons_u[0], ms[0], recs[0]],
        "end": None if none else [lats[-1], lons_u[-1], ms[-1], recs[-1]],
        "glitches": {"count": len(found),
                     "list": [[given[k][3], given[k][0], given[k][1], given[k][2], kind]
                              for k, kind in found[:LISTED_GLITCHES]]},
        "stops": {"radiusM": STOP_RADIUS_M, "minMs": STOP_MIN_MS, "count": stops.count,
                  "totalMs": stops.total_ms, "list": stops.list},
        "splits": {
            "days": {"count": splits.day_count, "list": splits.days},
            "segments": {"count": splits.segment_count, "list": splits.segments},
            "km": {"count": splits.km_count, "list": splits.km},
        },
        # The geography comes from the program's data file, which this
        # reference does not read: none here.
        "geography": None,
        "tiles": ({"url": track["tilesUrl"], "credit": track.get("tilesCredit", "")}
                  if track.get("tilesUrl") else None),
        "speed": dict(SPEED, bucketMs=speeds.bucket_ms, buckets=speeds.series()),
    }


def data_text(data):
    """The JSON text of the block: nothing in it may end the script element."""
    text = json.dumps(data, separators=(",", ":"), ensure_ascii=True, allow_nan=False)
    return text.replace("<", "\\u003c").replace(">", "\\u003e").replace("&", "\\u0026")


def page_template(path):
    if path:
        with open(path, encoding="utf-8") as f:
            return f.read()
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "page.html")
        subprocess.run(["cmake", "-DREPORT_DIR=" + os.path.join(ROOT, "report"),
                        "-DOUT_TEMPLATE=" + out, "-P",
                        os.path.join(ROOT, "cmake/embed_report.cmake")], check=True)
        with open(out, encoding="utf-8") as f:
            return f.read()


def write_report(template, track, path):
    assert template.count("@REPORT_DATA@") == 1
    with open(path, "w", encoding="utf-8") as f:
        f.write(template.replace("@REPORT_DATA@", data_text(report_data(track))))


# ---- What the browser test expects ----------------------------------------

def listing_time(t, ms):
    """As the page writes times: the listing's, without ".000"."""
    text = t.strftime("%Y-%m-%d %H:%M:%S")
    return text + (".%03d" % (ms % 1000) if ms % 1000 else "")


def local_datetime(ms, zone_name):
    zone = datetime.timezone.utc if zone_name == "UTC" else zoneinfo.ZoneInfo(zone_name)
    return datetime.datetime.fromtimestamp(ms // 1000, tz=zone)


def utc_text(ms):
    return listing_time(local_datetime(ms, "UTC"), ms)


def local_text(ms, zone_name):
    return listing_time(local_datetime(ms, zone_name), ms)


def zone_text(t):
    """The zone's name at local time t as the page writes it: its
    abbreviation where it has letters, else its offset ("UTC+05:45")."""
    abbr = t.tzname()
    if abbr.isalpha() and 2 <= len(abbr) <= 6:
        return abbr
    offset = int(t.utcoffset().total_seconds())
    sign, offset = ("+", offset) if offset >= 0 else ("\u2212", -offset)
    text = "UTC%s%02d:%02d" % (sign, offset // 3600, offset // 60 % 60)
    return "UTC" if offset == 0 else text + (":%02d" % (offset % 60) if offset % 60 else "")


def heading_text(lo, hi, zone_name):
    """The heading's time: "Sat 15 Jul 2017, 00:59 to 01:01 BST", the day
    again where it changes, each zone's name where it changes."""
    a, b = local_datetime(lo, zone_name), local_datetime(hi, zone_name)

    def day(t):
        return "%s %d %s" % (t.strftime("%a"), t.day, t.strftime("%b %Y"))
    start = "%s, %s" % (day(a), a.strftime("%H:%M"))
    end = b.strftime("%H:%M") if a.date() == b.date() else "%s, %s" % (day(b), b.strftime("%H:%M"))
    if zone_text(a) != zone_text(b):
        return "%s %s to %s %s" % (start, zone_text(a), end, zone_text(b))
    if end == a.strftime("%H:%M"):
        return "%s %s" % (start, zone_text(a))
    return "%s to %s %s" % (start, end, zone_text(a))


def coordinate(v):
    return "%s%d.%04d" % ("-" if v < 0 else "", abs(v) // 10000, abs(v) % 10000)


def expectations(track, segments, gaps=0, extra=None):
    """Values worked out from the points themselves, not from the data
    block: counts, times and positions as the listing writes them, of the
    points that are not glitches."""
    given = [p if len(p) > 3 else p + [i] for i, p in enumerate(track.get("points", []))]
    kept, found = glitches(given)
    points = [given[i] for i in kept]
    zone = track.get("zone") or "UTC"
    expect = {
        "title": track.get("name", "track.dump"),
        "summary": {
            "points": len(points),
            "segments": segments,
            "gaps": gaps,
            "out-of-range": track.get("outOfRange", 0),
            "line-warnings":
                track.get("linesNotMatched", 0) + track.get("lengthNotMatched", 0),
            "dump": track.get("bytes", 0),
            "glitches": len(found),
        },
        "track_pixels": {"min": 300} if len(points) > 1 else
                        {"min": 60} if points else {"max": 0},
        "chart": len(points) > 1,
    }
    if points:
        first, last = points[0], points[-1]
        expect["summary"].update({
            "first": utc_text(first[0]), "last": utc_text(last[0]),
            "duration": max(p[0] for p in points) - min(p[0] for p in points),
        })
        expect["heading"] = heading_text(min(p[0] for p in points),
                                         max(p[0] for p in points), zone)
        expect["hover_start"] = {"utc": utc_text(first[0]),
                                 "local": "%s %s" % (local_text(first[0], zone),
                                                     zone_text(local_datetime(first[0], zone))),
                                 "lat": coordinate(first[1]), "lon": coordinate(first[2]),
                                 "record": "record %d" % first[3]}
    expect.update(extra or {})
    return expect


# ---- Built-in tracks --------------------------------------------------------

T0 = 1500076740120  # 2017-07-14 23:59:00.120 UTC


class Receiver:
    """Positions as a receiver reports them: the true one plus a slowly
    wandering error of a few metres, in whole 1/10000 degree."""

    def __init__(self, rng):
        self.rng = rng
        self.error = [0.0, 0.0]

    def fix(self, t, lat, lon):
        self.error = [0.97 * e + self.rng.gauss(0, 0.08) for e in self.error]
        return [t, round(lat + self.error[0]), round(lon + self.error[1])]


def walk(gps, t, lat, lon, seconds, heading, kmh, turn=0.0):
    """Points at 1 Hz walking from (lat, lon); returns them and the end."""
    out = []
    for _ in range(seconds):
        heading += gps.rng.uniform(-turn, turn)
        step = kmh / 3.6 / METRES_PER_UNIT
        lat += step * math.cos(heading)
        lon += step * math.sin(heading) / math.cos(lat * RADIANS_PER_UNIT)
        out.append(gps.fix(t, lat, lon))
        t += 1000
    return out, t, lat, lon, heading


def stand(gps, t, lat, lon, seconds):
    return [gps.fix(t + 1000 * s, lat, lon) for s in range(seconds)], t + 1000 * seconds


def scenario_walk():
    gps = Receiver(random.Random(7))
    lat, lon, heading = 514769.0, -31.0, 0.6
    a, t, lat, lon, heading = walk(gps, T0, lat, lon, 600, heading, 5.0, 0.08)
    b, t = stand(gps, t, lat, lon, 240)  # a stop of 4 minutes
    c, t, lat, lon, heading = walk(gps, t, lat, lon, 480, heading + 2.0, 6.5, 0.1)
    track = {"name": "walk.dump", "bytes": 91000, "zone": "Europe/Berlin",
             "linesNotMatched": 1, "points": a + b + c}
    expect = expectations(track, 1)
    expect["summary"]["stops"] = 1
    return track, expect


def scenario_gaps():
    gps = Receiver(random.Random(11))
    lat, lon, heading = 407128.0, -740060.0, 1.2
    a, t, lat, lon, heading = walk(gps, T0, lat, lon, 420, heading, 4.5, 0.1)
    # One wild record within range: 0.05 degree off, once.
    a[200] = [a[200][0], a[200][1] + 500, a[200][2]]
    b, t, lat, lon, heading = walk(gps, t + 20 * 60000, lat, lon, 360, heading, 5.5, 0.1)
    track = {"name": "logs/two walks.dump", "bytes": 70500, "zone": "America/New_York",
             "outOfRange": 3, "linesNotMatched": 1, "lengthNotMatched": 2,
             "points": a + b}
    return track, expectations(track, 2, gaps=1)


def scenario_antimeridian():
    # 40 points at latitude 10 degrees going east from 179.9000 past 180
    # to -179.7100, one every 30 s.
    lons = [1799000 + 100 * i for i in range(40)]
    points = [[T0 + 30000 * i, 100000, v if v <= 1800000 else v - 3600000]
              for i, v in enumerate(lons)]
    track = {"name": "antimeridian.dump", "bytes": 1200, "zone": "Pacific/Fiji",
             "points": points}
    length = sum(great_circle(100000, lons[i - 1], 100000, lons[i]) for i in range(1, 40))
    return track, expectations(track, 1, extra={
        "scale_m": {"min": 1000, "max": length},
        "track_span": {"min": 0.5, "cover": 0.95},
    })


def scenario_single():
    track = {"name": "one.dump", "bytes": 76, "lengthNotMatched": 1,
             "points": [[1500000000250, 123456, 654321]]}
    return track, expectations(track, 1)


def scenario_empty():
    track = {"name": "empty.dump", "bytes": 40, "linesNotMatched": 2, "points": []}
    return track, expectations(track, 0)


def scenario_limits():
    # The ends of the records' ranges: the first and last instant, the
    # poles and 180 degrees both ways, in a zone 5:45 ahead of UTC.
    last = (2 ** 32 - 1) * 1000 + 65535
    track = {"name": "limits.dump", "bytes": 64, "zone": "Asia/Kathmandu",
             "points": [[0, -900000, -1800000], [1000, 0, 1800000],
                        [last, 900000, 1800000]]}
    expect = expectations(track, 2, gaps=1, extra={"chart": False})  # no leg
    expect["summary"]["last"] = "2106-02-07 06:29:20.535"
    return track, expect


def scenario_big():
    # 131072 points that thinning keeps: a random walk of 300 m steps.
    rng = random.Random(3)
    lat, lon, t, points = 480000.0, 110000.0, T0, []
    for _ in range(131072):
        lat += rng.uniform(-30, 30)
        lon += rng.uniform(-30, 30)
        points.append([t, round(lat), round(lon)])
        t += rng.choice((1000, 1000, 2000, 5000))
    track = {"name": "big.dump", "bytes": 8 << 20, "zone": "Europe/Berlin",
             "points": points}
    expect = expectations(track, 1, extra={"track_pixels": {"min": 20000}})
    del expect["hover_start"]  # other points lie within a pixel of the first
    return track, expect


def scenario_loop():
    # A round walk that ends where it started: the start's ring must show
    # around the end's square.
    gps = Receiver(random.Random(5))
    lat0, lon0, points, t = 482085.0, 163721.0, [], T0
    radius = 400 / METRES_PER_UNIT
    for s in range(900):
        a = 2 * math.pi * s / 899
        lat = lat0 + radius * (1 - math.cos(a))
        lon = lon0 + radius * math.sin(a) / math.cos(lat0 * RADIANS_PER_UNIT)
        points.append(gps.fix(t, lat, lon))
        t += 1000
    points[-1] = [points[-1][0], points[0][1], points[0][2]]
    track = {"name": "loop.dump", "bytes": 15000, "zone": "Europe/Vienna", "points": points}
    return track, expectations(track, 1, extra={"loop": True})


def scenario_hike():
    # Three days of walking in Vienna's zone, 08:00 to 18:00 local time, a
    # point every 5 s, with a lunch stop each day: the nights are breaks on
    # the chart, and its axis names the days.
    gps = Receiver(random.Random(17))
    lat, lon, heading, points = 472600.0, 113900.0, 0.3, []
    day0 = 1719986400000  # 2024-07-03 08:00 in Vienna (06:00 UTC)
    for day in range(3):
        t = day0 + day * 86400000
        for part in range(2):
            for _ in range(2160):  # 3 hours
                heading += gps.rng.uniform(-0.05, 0.05)
                step = 4.2 * 5 / 3.6 / METRES_PER_UNIT
                lat += step * math.cos(heading)
                lon += step * math.sin(heading) / math.cos(lat * RADIANS_PER_UNIT)
                points.append(gps.fix(t, lat, lon))
                t += 5000
            if part == 0:
                for _ in range(720):  # an hour's lunch
                    points.append(gps.fix(t, lat, lon))
                    t += 5000
        heading += 1.0
    # Three records out of range come first: the first point is record 3.
    track = {"name": "hike.dump", "bytes": 120000, "zone": "Europe/Vienna", "outOfRange": 3,
             "points": [p + [i + 3] for i, p in enumerate(points)]}
    expect = expectations(track, 3, gaps=2, extra={"breaks": 2, "interact": True,
                                                   "detail": True})
    expect["summary"]["stops"] = 3  # the lunches
    return track, expect


def scenario_ride():
    # A city ride at 18 km/h with glitches: a fix at 0, 0, three fixes
    # 2.5 km off, one 300 m off (within the picture: the glitches shown on
    # demand must draw it) and a record whose clock is a day ahead; taken
    # through a window of time.
    gps = Receiver(random.Random(23))
    lat, lon, heading, points, t = 488566.0, 23522.0, 0.4, [], T0
    for leg in range(6):
        part, t, lat, lon, heading = walk(gps, t, lat, lon, 150, heading, 18.0, 0.02)
        points += part
        heading += 1.5 if leg % 2 else -1.4
    points[100] = [points[100][0], 0, 0]
    for k in (300, 301, 302):
        points[k] = [points[k][0], points[k][1] + 225, points[k][2]]
    points[500] = [points[500][0], points[500][1], points[500][2] + 44]
    points[700] = [points[700][0] + 86400000, points[700][1], points[700][2]]
    track = {"name": "ride.dump", "bytes": 14500, "zone": "Europe/Paris",
             "fromMs": T0 - 60000, "toMs": T0 + 3600000, "points": points}
    expect = expectations(track, 1, extra={"glitch_toggle": True})
    expect["summary"]["window"] = "from %s CEST" % local_text(T0 - 60000, "Europe/Paris")
    return track, expect


SCENARIOS = {
    "walk": scenario_walk,
    "gaps": scenario_gaps,
    "antimeridian": scenario_antimeridian,
    "single": scenario_single,
    "empty": scenario_empty,
    "limits": scenario_limits,
    "big": scenario_big,
    "loop": scenario_loop,
    "hike": scenario_hike,
    "ride": scenario_ride,
}


# ---- Command line ---------------------------------------------------------

def read_csv(path):
    points = []
    with open(path, encoding="utf-8") as f:
        next(f)
        for row in f:
            utc, _, lat, lon = row.strip().split(",")
            t = datetime.datetime.strptime(utc, "%Y-%m-%dT%H:%M:%S.%fZ")
            t = t.replace(tzinfo=datetime.timezone.utc)
            ms = int(t.timestamp()) * 1000 + int(utc[20:23])
            points.append([ms, int(lat.replace(".", "")), int(lon.replace(".", ""))])
    return points


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--scenarios", metavar="DIR", help="write the built-in tracks into DIR")
    ap.add_argument("--only", nargs="*", choices=sorted(SCENARIOS),
                    help="only these tracks")
    ap.add_argument("--points", metavar="FILE", help="a track as JSON")
    ap.add_argument("--csv", metavar="FILE", help="a track as conv-track's CSV")
    ap.add_argument("--name", help="the dump's name (with --csv)")
    ap.add_argument("--bytes", type=int, default=0, help="the dump's size (with --csv)")
    ap.add_argument("--tz", help="the local zone's name (with --csv)")
    ap.add_argument("--warnings", type=int, nargs=3, default=(0, 0, 0),
                    metavar=("OUT_OF_RANGE", "NOT_MATCHED", "LENGTH"),
                    help="the dump's warnings (with --csv)")
    ap.add_argument("--html", metavar="FILE", help="the report to write")
    ap.add_argument("--expect", metavar="FILE", help="the expected values to write")
    ap.add_argument("--template", metavar="FILE", help="the page from embed_report.cmake")
    args = ap.parse_args()

    template = page_template(args.template)
    if args.scenarios:
        os.makedirs(args.scenarios, exist_ok=True)
        for name in args.only or sorted(SCENARIOS):
            track, expect = SCENARIOS[name]()
            base = os.path.join(args.scenarios, name)
            write_report(template, track, base + ".html")
            with open(base + ".expect.json", "w", encoding="utf-8") as f:
                json.dump(expect, f, indent=1)
            print("%s.html: %d bytes" % (base, os.path.getsize(base + ".html")))
        return 0
    if not args.html or not (args.points or args.csv):
        ap.error("give --scenarios DIR, or --points or --csv with --html")
    if args.points:
        with open(args.points, encoding="utf-8") as f:
            track = json.load(f)
    else:
        o, m, l = args.warnings
        track = {"name": args.name or os.path.basename(args.csv), "bytes": args.bytes,
                 "zone": args.tz, "outOfRange": o, "linesNotMatched": m,
                 "lengthNotMatched": l, "points": read_csv(args.csv)}
    write_report(template, track, args.html)
    if args.expect:
        starts = sum(1 for i, p in enumerate(track["points"])
                     if i == 0 or p[0] < track["points"][i - 1][0]
                     or p[0] - track["points"][i - 1][0] > SEGMENT_GAP_MS)
        with open(args.expect, "w", encoding="utf-8") as f:
            json.dump(expectations(track, starts), f, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
