#!/usr/bin/python3
"""Measures the HTML report's page at the size cap in headless Chromium.

    bench/report_page.py [--runs N] [--keep DIR] [REPORT.html]

Without REPORT.html, tests/report_sample.py writes the "big" track: some
131000 points drawn at the finest level of detail, near the cap of 131072,
a random walk whose points nearly all stay at the coarsest level too (the
worst case: the first view draws them all), onto the page that
build/report_page.html holds; it has no geography. A page at the cap with
the geography of the whole world (120,887 points drawn round the world,
the land, coasts and borders at 1:110m and 1:50m, 138,000 points, 300
places; 2.98 MB), from bench/gen_dump (built with -DCONV_BUILD_BENCH=ON):

    gen_dump 512M 1 > big.dump && build/conv-track -f html -o big.html big.dump
    bench/report_page.py big.html
For each of N runs (default 5) the page is opened anew, at 1280 x 900, and
measured with the Performance API:

  drawn    the time from the navigation's start until the data block was
           decoded (the page's performance mark "data-read"), until the
           track's canvas was first drawn ("track-drawn", after the
           geography's) and until the load event ended (the chart, the
           summary and the lists drawn too), and the level of detail and
           the steps of that drawing (and the geography's level, points
           and names);
  pan      the time between frames (requestAnimationFrame) while the
           mouse drags the map about for 2 s, events every 16 ms;
  zoom     the same while the wheel zooms in and out, a turn every 150 ms,
           each followed by the track drawn anew.

It prints the median of the runs' "drawn" and the 50th and 95th
percentile and the longest of all frames of pan and zoom. Targets: drawn
within 500 ms, frames under 50 ms at the 95th percentile. This is a
benchmark, not a test: it fails on nothing.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")

RECORDER = """
window.benchFrames = [];
window.benchStop = false;
var last = performance.now();
(function tick(now) {
  window.benchFrames.push(now - last);
  last = now;
  if (!window.benchStop) requestAnimationFrame(tick);
})(last);
"""


def browser(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                 "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync",
                 "--user-data-dir=" + profile, "--force-device-scale-factor=1",
                 "--proxy-server=127.0.0.1:9", "--host-resolver-rules=MAP * ~NOTFOUND"]:
        options.add_argument(flag)
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    driver.set_script_timeout(30)
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
        "width": 1280, "height": 900, "deviceScaleFactor": 1, "mobile": False})
    return driver


def mouse(driver, kind, x, y, **more):
    event = {"type": kind, "x": x, "y": y}
    event.update(more)
    driver.execute_cdp_cmd("Input.dispatchMouseEvent", event)


def frames(driver, act):
    """The times between frames, in ms, while act() runs."""
    driver.execute_script(RECORDER)
    act()
    time.sleep(0.5)  # the last redraw
    driver.execute_script("window.benchStop = true;")
    return driver.execute_script("return window.benchFrames.slice(1);")


def one_run(driver, url):
    driver.get(url)
    read, drawn, ready, level, steps, geo = driver.execute_async_script("""
      var done = arguments[arguments.length - 1];
      (function wait() {
        var m = performance.getEntriesByName('track-drawn')[0];
        var d = performance.getEntriesByName('data-read')[0];
        var nav = performance.getEntriesByType('navigation')[0];
        if (m && d && nav && nav.loadEventEnd) {
          var map = window.convReport.map, t = map.track, g = map.land;
          done([d.startTime, m.startTime, nav.loadEventEnd, t.level, t.segments,
                g ? [g.level, g.points, map.names ? map.names.shown : 0] : null]);
        } else setTimeout(wait, 20);
      })();""")
    zooms = []
    box = driver.execute_script(
        "var r = document.getElementById('map-wrap').getBoundingClientRect();"
        "return [r.left + r.width / 2, r.top + r.height / 2];")
    cx, cy = box

    def pan():
        mouse(driver, "mousePressed", cx, cy, button="left", clickCount=1)
        for k in range(125):  # 2 s
            dx = 120 * (1 if (k // 30) % 2 == 0 else -1)
            mouse(driver, "mouseMoved", cx + dx * (k % 30) / 30, cy + (k % 17), button="left",
                  buttons=1)
            time.sleep(0.016)
        mouse(driver, "mouseReleased", cx, cy, button="left", clickCount=1)

    def zoom():
        for k in range(16):
            mouse(driver, "mouseWheel", cx, cy, deltaX=0, deltaY=-120 if k < 8 else 120)
            time.sleep(0.15)
            if k == 7:
                zooms.append(driver.execute_script(
                    "return window.convReport.map.leaflet.getZoom();"))

    where = "var m = window.convReport.map.leaflet; return [m.getZoom(), m.getCenter().lat];"
    before = driver.execute_script(where)
    panned = frames(driver, pan)
    after_pan = driver.execute_script(where)
    zoomed = frames(driver, zoom)
    after_zoom = driver.execute_script(where)
    # The drags and the wheel moved the map (or the figures say nothing).
    assert after_pan[1] != before[1], "the drags did not move the map"
    assert zooms[0] > after_pan[0] + 1, "the wheel did not zoom in"
    return read, drawn, ready, (level, steps, geo), panned, zoomed


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(round(p / 100 * (len(values) - 1))))]


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--keep", metavar="DIR", help="keep the report there")
    ap.add_argument("report", nargs="?")
    args = ap.parse_args()

    work = tempfile.mkdtemp(prefix="report-bench-")
    try:
        report = args.report
        if not report:
            out = args.keep or work
            subprocess.run(["/usr/bin/python3", os.path.join(ROOT, "tests/report_sample.py"),
                            "--template", os.path.join(ROOT, "build/report_page.html"),
                            "--scenarios", out, "--only", "big"], check=True,
                           stdout=subprocess.DEVNULL)
            report = os.path.join(out, "big.html")
        print("%s: %d bytes" % (report, os.path.getsize(report)))
        driver = browser(os.path.join(work, "profile"))
        read, drawn, ready, pan, zoom = [], [], [], [], []
        try:
            print("Chromium %s, %d runs" % (driver.capabilities.get("browserVersion"), args.runs))
            for _ in range(args.runs):
                a, d, r, first, p, z = one_run(driver, "file://" + os.path.abspath(report))
                read.append(a)
                drawn.append(d)
                ready.append(r)
                pan += p
                zoom += z
                geo = "" if not first[2] else \
                    ", the geography's level %d, %d points, %d names" % tuple(first[2])
                print("  data read %.0f ms, track drawn %.0f ms (level %d, %d steps%s), page "
                      "loaded %.0f ms; pan p95 %.1f ms; zoom p95 %.1f ms" %
                      (a, d, first[0], first[1], geo, r, percentile(p, 95), percentile(z, 95)))
        finally:
            driver.quit()
        print("data read after %.0f ms, track drawn after %.0f ms (target 500 ms), page "
              "loaded after %.0f ms: medians of %d runs" %
              (statistics.median(read), statistics.median(drawn), statistics.median(ready),
               len(drawn)))
        for name, values in (("pan", pan), ("zoom", zoom)):
            print("%s: %d frames, p50 %.1f ms, p95 %.1f ms, longest %.1f ms (target p95 50 ms)" %
                  (name, len(values), percentile(values, 50), percentile(values, 95),
                   max(values)))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
