#!/usr/bin/python3
"""The Python module conv against the programs, paired: run with Debian's
python3 from the repository root, after building (build/).

  /usr/bin/python3 bench/python_bench.py [--dump PATH] [--size 1G] [--runs N]
      [--fleet N] [--fleet-size 16M] [--gpx-size 16M] [--only PARTS]

Works in a directory under $TMPDIR (default /var/tmp), removed at the end.
Makes the dump with bench/gen_dump.cc (g++ -O2) unless --dump names one,
reads it once into the page cache, then, in turns (A B A B ...), each run a
fresh process, the output file removed before each:

  track    conv.read_track(DUMP)       against  conv-track -f csv -o FILE DUMP
  listing  conv.read_listing(DUMP)     against  conv -o FILE DUMP
  equal    the arrays against conv-track's CSV, field by field (numpy)
  gpx      gpxpy.parse() and a plain xml.etree reader on conv-track's GPX of a
           --gpx-size dump, against conv.read_track on the same dump; and the
           length that each gives for the realistic city walk
  fleet    --fleet dumps of --fleet-size: conv.dask.summaries() on a
           LocalCluster of two worker processes (started beforehand) against
           one process reading them in turn (both fresh processes)

For conv's module, the time is that of the call (what a user waits for),
beside the whole process' time; its peak resident set is the process'
(ru_maxrss), beside the arrays' size. Medians of each, and the median of
the ratios of each pair. Nothing passes or fails on a figure.
"""

import argparse
import json
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build")
PY = "/usr/bin/python3"
ENV = dict(os.environ, TZ="UTC", PYTHONPATH=os.path.join(BUILD, "python"))


def size_arg(text):
    units = {"K": 1 << 10, "M": 1 << 20, "G": 1 << 30}
    return int(text[:-1]) * units[text[-1]] if text[-1] in units else int(text)


def measured(cmd, out=None):
    """Runs cmd; its wall time, peak RSS (MiB) and standard output."""
    if out is not None and os.path.exists(out):
        os.remove(out)
    t0 = time.perf_counter()
    p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=ENV)
    stdout = p.stdout.read()
    _, status, ru = os.wait4(p.pid, 0)
    wall = time.perf_counter() - t0
    p.returncode = os.waitstatus_to_exitcode(status)
    if p.returncode != 0:
        sys.exit("%s: exit status %d" % (" ".join(cmd), p.returncode))
    return wall, ru.ru_maxrss / 1024, stdout


CALL = r"""
import json, resource, sys, time
import conv
what, path = sys.argv[1], sys.argv[2]
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
t0 = time.perf_counter()
r = conv.read_track(path) if what == "track" else conv.read_listing(path)
call = time.perf_counter() - t0
names = ("time_ms", "lat", "lon") + (("segment", "state", "distance_m") if what == "track" else ())
print(json.dumps({"call": call, "rows": len(r), "arrays": sum(getattr(r, n).nbytes for n in names),
                  "before": before / 1024}))
"""


def pairs(label, runs, a, b):
    """Runs a and b in turns; prints and returns the medians."""
    rows = []
    a(), b()  # warm-up: page cache, the programs' pages
    for _ in range(runs):
        rows.append((a(), b()))
    ratio_call = statistics.median(x["call"] / y["wall"] for x, y in rows)
    ratio_wall = statistics.median(x["wall"] / y["wall"] for x, y in rows)
    med = lambda key, i: statistics.median(r[i][key] for r in rows)
    print("%s: %d pairs" % (label, runs))
    print("  conv module  call %.3f s (process %.3f s), peak RSS %.1f MiB, arrays %.1f MiB,"
          " RSS before the call %.1f MiB" % (med("call", 0), med("wall", 0), med("rss", 0),
                                              rows[0][0]["arrays"] / 2**20, med("before", 0)))
    print("  program      %.3f s, peak RSS %.1f MiB" % (med("wall", 1), med("rss", 1)))
    print("  ratio        call %.2f x, process %.2f x (medians of the pairs' ratios);"
          " calls %s" % (ratio_call, ratio_wall, " ".join("%.3f" % r[0]["call"] for r in rows)))
    print("               program %s" % " ".join("%.3f" % r[1]["wall"] for r in rows))
    return rows


def module_run(what, dump):
    def run():
        wall, rss, out = measured([PY, "-c", CALL, what, dump])
        r = json.loads(out)
        r.update(wall=wall, rss=rss)
        return r
    return run


def program_run(cmd, out):
    def run():
        wall, rss, _ = measured(cmd, out)
        return {"wall": wall, "rss": rss}
    return run


EQUAL = r"""
import sys, numpy as np, conv
t = conv.read_track(sys.argv[1])
n = 0
with open(sys.argv[2], "rb") as f:
    f.readline()
    while True:
        lines = f.readlines(1 << 26)
        if not lines:
            break
        rows = np.array([l.split(b",") for l in lines])
        k = len(rows)
        ms = np.array([s[:-1] for s in rows[:, 0]], dtype="datetime64[ms]").astype(np.int64)
        assert (ms == t.time_ms[n:n + k]).all(), "time"
        assert (rows[:, 2].astype(np.float64) == t.lat[n:n + k]).all(), "lat"
        assert (np.char.rstrip(rows[:, 3]).astype(np.float64) == t.lon[n:n + k]).all(), "lon"
        n += k
assert n == len(t), (n, len(t))
print(n)
"""


GPX_READERS = r"""
import json, sys, time, math, resource
which, path = sys.argv[1], sys.argv[2]
t0 = time.perf_counter()
if which == "gpxpy":
    import gpxpy
    with open(path) as f:
        g = gpxpy.parse(f)
    points = g.get_points_no()
    metres = g.length_2d()
elif which == "etree":
    import xml.etree.ElementTree as ET
    from datetime import datetime
    ns = "{http://www.topografix.com/GPX/1/1}"
    points, metres, last = 0, 0.0, None
    for _, e in ET.iterparse(path):
        if e.tag == ns + "trkseg":
            last = None
        if e.tag != ns + "trkpt":
            continue
        lat, lon = float(e.get("lat")), float(e.get("lon"))
        datetime.fromisoformat(e.find(ns + "time").text.replace("Z", "+00:00"))
        if last is not None:  # every raw step, great-circle
            p1, p2 = math.radians(last[0]), math.radians(lat)
            dp, dl = p2 - p1, math.radians(lon - last[1])
            a = math.sin(dp / 2) ** 2 + math.cos(p1) * math.cos(p2) * math.sin(dl / 2) ** 2
            metres += 2 * 6371008.8 * math.asin(math.sqrt(a))
        last = (lat, lon)
        points += 1
        e.clear()
else:
    import conv
    t = conv.read_track(path)
    points, metres = len(t), t.summary["distance_m"]
print(json.dumps({"s": time.perf_counter() - t0, "points": points, "metres": metres,
                  "rss": resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024}))
"""


FLEET_ONE = r"""
import json, sys, time, conv
paths = sys.argv[1:]
t0 = time.perf_counter()
points = sum(conv.read_track(p).summary["points"] for p in paths)
print(json.dumps({"s": time.perf_counter() - t0, "points": points}))
"""

FLEET_CLUSTER = r"""
import json, sys, time
def main():
    from dask.distributed import Client, LocalCluster
    import conv.dask
    paths = sys.argv[2:]
    with LocalCluster(n_workers=2, threads_per_worker=int(sys.argv[1]), processes=True,
                      dashboard_address=None) as cluster, Client(cluster) as client:
        client.run(lambda: __import__("conv.dask"))  # the workers ready
        t0 = time.perf_counter()
        table = conv.dask.summaries(paths)
        s = time.perf_counter() - t0
    assert table["error"].isna().all()
    print(json.dumps({"s": s, "points": int(table["points"].sum())}))
if __name__ == "__main__":
    main()
"""


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--dump", help="the dump to read (default: made with gen_dump)")
    ap.add_argument("--size", default="1G", type=str)
    ap.add_argument("--runs", default=5, type=int)
    ap.add_argument("--fleet", default=64, type=int)
    ap.add_argument("--fleet-size", default="16M")
    ap.add_argument("--fleet-threads", default=1, type=int)
    ap.add_argument("--gpx-size", default="16M")
    ap.add_argument("--only", default="track,listing,equal,gpx,fleet")
    args = ap.parse_args()
    only = set(args.only.split(","))

    work = tempfile.mkdtemp(prefix="conv-python-bench-",
                            dir=os.environ.get("TMPDIR", "/var/tmp"))
    try:
        gen = os.path.join(work, "gen_dump")
        subprocess.run(["g++", "-O2", "-std=c++20", "-o", gen,
                        os.path.join(ROOT, "bench", "gen_dump.cc")], check=True)

        def make(size, seed, name):
            path = os.path.join(work, name)
            with open(path, "wb") as f:
                subprocess.run([gen, str(size_arg(size)), str(seed)], stdout=f,
                               stderr=subprocess.DEVNULL, check=True)
            return path

        dump = args.dump or make(args.size, 1, "big.dump")
        with open(dump, "rb") as f:
            while f.read(1 << 24):
                pass
        print("dump %s: %.1f MiB; load %s" % (dump, os.path.getsize(dump) / 2**20,
                                              " ".join("%.2f" % x for x in os.getloadavg())))
        out = os.path.join(work, "out")
        tools = os.path.join(BUILD, "conv-track"), os.path.join(BUILD, "conv")
        if "track" in only:
            pairs("read_track vs conv-track -f csv -o FILE", args.runs,
                  module_run("track", dump),
                  program_run([tools[0], "-f", "csv", "-o", out, dump], out))
        if "listing" in only:
            pairs("read_listing vs conv -o FILE", args.runs, module_run("listing", dump),
                  program_run([tools[1], "-o", out, dump], out))
        if "equal" in only:
            csv = os.path.join(work, "equal.csv")
            subprocess.run([tools[0], "-f", "csv", "-o", csv, dump], check=True, env=ENV,
                           stderr=subprocess.DEVNULL)
            p = subprocess.run([PY, "-c", EQUAL, dump, csv], env=ENV, capture_output=True,
                               text=True)
            print("equal: read_track's arrays and conv-track's CSV, field by field: %s"
                  % ("%s rows equal" % p.stdout.strip() if p.returncode == 0
                     else "DIFFER: " + p.stderr.strip().splitlines()[-1]))
            os.remove(csv)
        if "gpx" in only:
            small = make(args.gpx_size, 2, "small.dump")
            gpx = small + ".gpx"
            subprocess.run([tools[0], "-o", gpx, small], check=True, env=ENV,
                           stderr=subprocess.DEVNULL)
            print("gpx: a %s dump, its GPX %.1f MiB" % (args.gpx_size, os.path.getsize(gpx) / 2**20))
            for which, path in (("conv", small), ("gpxpy", gpx), ("etree", gpx)):
                _, _, o = measured([PY, "-c", GPX_READERS, which, path])
                r = json.loads(o)
                print("  %-6s %7.2f s  %9d points  %6.0f MiB peak RSS  (%.0f ns a point)"
                      % (which, r["s"], r["points"], r["rss"], r["s"] / r["points"] * 1e9))
            walk = os.path.join(work, "walk.dump")
            with open(walk, "wb") as f:
                subprocess.run([os.path.join(BUILD, "tests", "track_fixture"), "walk"],
                               stdout=f, stderr=subprocess.DEVNULL, check=True)
            subprocess.run([tools[0], "-o", walk + ".gpx", walk], check=True, env=ENV,
                           stderr=subprocess.DEVNULL)
            lengths = {}
            for which, path in (("conv", walk), ("gpxpy", walk + ".gpx"),
                                ("etree", walk + ".gpx")):
                lengths[which] = json.loads(measured([PY, "-c", GPX_READERS, which, path])[2])
            print("  the city walk (true path 4410 m): conv %.0f m, gpxpy length_2d() %.0f m,"
                  " every step %.0f m" % (lengths["conv"]["metres"], lengths["gpxpy"]["metres"],
                                          lengths["etree"]["metres"]))
        if "fleet" in only:
            paths = [make(args.fleet_size, 100 + i, "fleet%02d.dump" % i)
                     for i in range(args.fleet)]
            for p in paths:
                with open(p, "rb") as f:
                    f.read()
            one = lambda: json.loads(measured([PY, "-c", FLEET_ONE, *paths])[2])
            two = lambda: json.loads(measured([PY, "-c", FLEET_CLUSTER,
                                               str(args.fleet_threads), *paths])[2])
            one(), two()
            rows = [(one(), two()) for _ in range(args.runs)]
            assert all(a["points"] == b["points"] for a, b in rows)
            print("fleet: %d dumps of %s (%d points), %d pairs" % (
                args.fleet, args.fleet_size, rows[0][0]["points"], args.runs))
            print("  one process in turn   %.3f s  (%s)" % (
                statistics.median(a["s"] for a, _ in rows), " ".join("%.3f" % a["s"] for a, _ in rows)))
            print("  two worker processes  %.3f s  (%s), %d thread(s) each" % (
                statistics.median(b["s"] for _, b in rows), " ".join("%.3f" % b["s"] for _, b in rows),
                args.fleet_threads))
            print("  ratio %.2f x (median of the pairs' ratios)" % statistics.median(
                b["s"] / a["s"] for a, b in rows))
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
