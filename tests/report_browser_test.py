#!/usr/bin/python3
"""Opens conv-track's HTML reports in headless Chromium, without network,
and checks what a reader sees against expected values.

    report_browser_test.py [--screenshots DIR] REPORT.html EXPECT.json ...

Takes pairs of a report and its expected values; one browser serves them
all. EXPECT.json is an object whose members are all optional:

  title         text that the page's heading holds;
  heading       text that the line below it starts with (the local times of
                the earliest and the latest point with the zone's name,
                "Sat 15 Jul 2017, 01:59 to 02:20 CEST");
  summary       {KEY: VALUE}: the summary cell data-key=KEY. A number is
                compared with the cell's data-value, exactly or, given as
                {"value": V, "tolerance": T}, within T; a string must be
                part of the cell's text; null means no value;
  track_pixels  {"min": N} and/or {"max": N}: the coloured pixels (the
                track and its marks) in the map at first;
  track_span    {"min": F, "cover": G}: the width of the coloured pixels
                over the map's is at least F, and at least the fraction G of
                the columns in that width hold some (a line drawn in one
                piece across it);
  scale_m       {"min": A, "max": B}: the scale bar's length in metres at
                first;
  hover_start   {"utc", "local", "lat", "lon", "record"}: what the tooltip
                rows start with, the pointer on the start mark (times and
                positions as the listing writes them, without ".000"; the
                local time with the zone's name; "record 3");
  chart         true when the speed chart has a series, false when not;
  breaks        the number of breaks in the chart's time axis;
  detail        true to zoom 8 times about the track's middle point: the
                map must then draw a finer level of detail, more points in
                the view than the first view's level has there;
  glitch_toggle true to check the glitches' list in the summary and the
                toggle that draws them on the map (off at first);
  loop          true for a track that ends where it starts: the start's
                ring must show around the end's square;
  interact      true to try the pointer, the fingers, the buttons and the
                chart on it (below);
  land_sea      {"land": [[LAT, LON], ...], "sea": [...]} (degrees): at the
                first view, the map shows the land's colour at each land
                position and the sea's at each sea position (most of the
                5 x 5 pixels about it: grid lines and names aside);
  names         {"min": N}: the names of places on the map at first (each
                clear of the track, its marks, the controls and the other
                labels);
  credit        text that the credits on the map hold;
  layout        false to leave out the checks of the narrow screen and of
                printing (below), where another page has them;
  tiles         {"marker": [LAT, LON]} (degrees, a point of the track): the
                report has map tiles with a red square centred on the
                marker at each zoom (marker_tiles.py draws them): from an
                address, which the test serves on its origin (127.0.0.1 and
                a port), or held in the page. At the first view and zoomed
                in about the marker (3 steps more, and to 17, the tiles
                scaled between whole zooms), the square must lie under the
                track's point there within 2 pixels; requests may go to
                that origin;
  bytes         {"max": N}: the page's size in bytes is at most N.

Every report is also checked, at 1280 x 900 and at 390 x 844, for: no
http: or https: in the page but the SVG namespace (and the libraries' home
pages in their own code, and the tiles' origin), no src or href that leaves
the file (but tiles), no request but the file's own (and the tiles), no
message of error level on the console, the data read
without complaint, the marks of the track's ends inside the map and clear
of its buttons, scale bar and credits and of every label on the map (the
grid's, the stops', the places'), the chart above the fold at 1280 x 900, a
layout that stacks on a narrow screen, and a print layout without the
buttons. With a track (track_pixels min above 0) and interact: the tooltip reads the
point under the pointer and follows it, and clears away from the track;
zooming by button and by wheel changes the scale bar; dragging pans; a tap
reads a point and two fingers zoom; the whole-track button brings the first
view back; hovering the chart marks the map; dragging across the chart
zooms the map to that stretch and gives its figures in the summary, and
the whole-track button undoes it; a finger slid along it selects too,
and Escape goes back; a click on the first split per day selects that day,
whose distance the summary then gives as the split does; colouring by
speed changes the legend. Where the summary expects stops, the map labels
at least one.

Exit status: 0 when every check passes, 1 when one fails, 77 when the
browser cannot be started (chromium, chromedriver or python3-selenium and
python3-pil missing, or Chromium failing to start).
"""

import argparse
import http.server
import json
import math
import os
import re
import shutil
import sys
import tempfile
import threading

SKIP = 77
CHROMIUM = ["/usr/lib/chromium/chromium", "/usr/bin/chromium"]
DRIVER = "/usr/bin/chromedriver"
SVG_NAMESPACE = "http://www.w3.org/2000/svg"
# What the inlined libraries' code names (and never loads).
LIBRARY_ADDRESSES = {SVG_NAMESPACE, "https://leafletjs.com", "https://github.com/leeoniya/uPlot"}
DATA_BLOCK = '<script id="report-data" type="application/json">'
WIDE = (1280, 900)
NARROW = (390, 844)
# The colours of the geography under the track (geography.js).
LAND = (0xF4, 0xF2, 0xEA)
SEA = (0xDB, 0xE8, 0xF0)

try:
    from PIL import Image, ImageChops
    import marker_tiles
    from selenium import webdriver
    from selenium.common.exceptions import WebDriverException
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.actions import interaction
    from selenium.webdriver.common.actions.action_builder import ActionBuilder
    from selenium.webdriver.common.actions.pointer_input import PointerInput
    from selenium.webdriver.common.actions.wheel_input import ScrollOrigin
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
except ImportError as e:
    print("report_browser_test: skipped: %s (tools/install-deps.sh installs "
          "python3-selenium and python3-pil)" % e)
    sys.exit(SKIP)


class Checks:
    """Prints each check as it goes and remembers failures."""

    def __init__(self):
        self.failed = 0
        self.passed = 0

    def check(self, ok, what, detail=""):
        if ok:
            self.passed += 1
            print("  ok   %s" % what)
        else:
            self.failed += 1
            print("  FAIL %s%s" % (what, ": " + detail if detail else ""))
        return ok


def data_block(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    return json.loads(text.split(DATA_BLOCK)[1].split("</script>")[0])


def tiles_origin(url):
    return re.match(r"https?://[^/]+", url).group(0)


class TileServer:
    """Serves map tiles at /Z/X/Y.png on an origin of 127.0.0.1 from a thread:
    plain tiles, and on those that hold it the marker (degrees), as
    marker_tiles.py draws them."""

    def __init__(self, origin, marker):
        host, port = re.match(r"http://(127\.0\.0\.1):(\d+)$", origin).groups()
        self.marker = marker
        self.requests = 0
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                m = re.match(r"/(\d+)/(\d+)/(\d+)\.png$", self.path)
                if not m:
                    self.send_error(404)
                    return
                server.requests += 1
                body = server.tile(*map(int, m.groups()))
                self.send_response(200)
                self.send_header("Content-Type", "image/png")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer((host, int(port)), Handler)
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def tile(self, z, x, y):
        return marker_tiles.tile_png(z, x, y, self.marker)

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def start_browser(profile, tile_origins=()):
    binary = next((b for b in CHROMIUM if os.access(b, os.X_OK)), None)
    if binary is None or not os.access(DRIVER, os.X_OK):
        raise RuntimeError("chromium or chromedriver is not installed "
                           "(tools/install-deps.sh installs them)")
    options = webdriver.ChromeOptions()
    options.binary_location = binary
    for flag in ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                 "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync",
                 "--disable-dev-shm-usage", "--force-device-scale-factor=1",
                 "--hide-scrollbars", "--user-data-dir=" + profile,
                 # No network: every connection goes to a closed port (but
                 # those to the test's tile servers), and no name resolves.
                 "--proxy-server=127.0.0.1:9",
                 "--proxy-bypass-list=" + ";".join(
                     ["<-loopback>"] + [o.split("//")[1] for o in tile_origins]),
                 "--host-resolver-rules=MAP * ~NOTFOUND" + "".join(
                     ", EXCLUDE " + o.split("//")[1].split(":")[0] for o in tile_origins),
                 "--window-size=%d,%d" % WIDE]:
        options.add_argument(flag)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL", "performance": "ALL"})
    driver = webdriver.Chrome(service=Service(DRIVER), options=options)
    driver.set_script_timeout(10)
    return driver


def file_checks(c, path, expected, allowed=()):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    size = len(text.encode("utf-8"))
    print("  %s: %d bytes" % (os.path.basename(path), size))
    if "bytes" in expected:
        c.check(size <= expected["bytes"]["max"], "the page has at most %d bytes"
                % expected["bytes"]["max"], str(size))
    blocks = text.split(DATA_BLOCK)
    if not c.check(len(blocks) == 2, "one data block"):
        return
    # The page outside the data (whose strings, such as the dump's name,
    # are text that the page never loads): the libraries' script, and the
    # rest.
    after = blocks[1][blocks[1].find("</script>"):]
    scripts = after.split("<script>")
    libraries = scripts[1] if len(scripts) > 2 else ""
    own = blocks[0] + after.replace(libraries, "")
    pattern = r"https?:[^\s\"'<>)]*"
    outside = [u for u in re.findall(pattern, own) if u != SVG_NAMESPACE and u not in allowed]
    c.check(not outside, "no http: or https: in the page but the SVG namespace",
            ", ".join(outside[:5]))
    named = sorted(set(re.findall(pattern, libraries)) - LIBRARY_ADDRESSES)
    c.check(not named, "the libraries name no address but their home pages",
            ", ".join(named[:5]))


def settle(driver):
    """Waits 120 ms (the wheel's zoom waits 40 ms for more turns) and for the
    map to stop moving."""
    driver.execute_async_script(
        "var done = arguments[arguments.length - 1], n = 0;"
        "function tick() {"
        "  var r = window.convReport, m = r && r.map && r.map.leaflet;"
        "  var busy = m && (m._animatingZoom || (m._panAnim && m._panAnim._inProgress));"
        "  if (++n > 180 || (!busy && performance.now() > t0 + 120)) done();"
        "  else requestAnimationFrame(tick);"
        "} var t0 = performance.now(); requestAnimationFrame(tick);")


def viewport(driver, size):
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
        "width": size[0], "height": size[1], "deviceScaleFactor": 1,
        "mobile": size[0] < 600})
    settle(driver)


def pointer_to(driver, x, y):
    a = ActionBuilder(driver)
    a.pointer_action.move_to_location(int(round(x)), int(round(y)))
    a.perform()


def rect(driver, selector):
    return driver.execute_script(
        "var e = document.querySelector(arguments[0]);"
        "if (!e || e.hidden) return null; var r = e.getBoundingClientRect();"
        "return {x: r.left, y: r.top, w: r.width, h: r.height};", selector)


def centre(r):
    return r["x"] + r["w"] / 2, r["y"] + r["h"] / 2


def overlaps(a, b):
    return (a["x"] < b["x"] + b["w"] and b["x"] < a["x"] + a["w"] and
            a["y"] < b["y"] + b["h"] and b["y"] < a["y"] + a["h"])


def tooltip(driver):
    return driver.execute_script(
        "var t = document.getElementById('tooltip'), out = {};"
        "if (!t || t.hidden) return {shown: false};"
        "t.querySelectorAll('[data-key]').forEach(function (e) {"
        "  out[e.getAttribute('data-key')] = e.textContent; });"
        "var r = t.getBoundingClientRect(); out.shown = true;"
        "out.box = {x: r.left, y: r.top, w: r.width, h: r.height}; return out;")


def scale_bar(driver):
    text = driver.find_element(By.CSS_SELECTOR, ".leaflet-control-scale-line").text
    number, unit = text.split()
    return text, float(number) * (1000 if unit == "km" else 1)


def zoom(driver):
    return float(driver.find_element(By.ID, "map-wrap").get_attribute("data-zoom"))


def click(driver, element_id):
    driver.find_element(By.ID, element_id).click()
    settle(driver)


def coloured_pixels(driver, shot_path, box):
    """The pixels of the map whose colour is saturated (the track and its
    marks; the map, the grid, the text and the scale bar are grey), the
    fraction of the map's width that they span and the fraction of the
    columns in that span that hold some."""
    driver.save_screenshot(shot_path)
    image = Image.open(shot_path).convert("RGB")
    left, top = int(box["x"]) + 2, int(box["y"]) + 2
    right, bottom = int(box["x"] + box["w"]) - 2, int(box["y"] + box["h"]) - 2
    r, g, b = image.crop((left, top, right, bottom)).split()
    spread = ImageChops.subtract(ImageChops.lighter(ImageChops.lighter(r, g), b),
                                 ImageChops.darker(ImageChops.darker(r, g), b))
    mask = spread.point(lambda v: 255 if v > 60 else 0)
    count = mask.histogram()[255]
    width, height = mask.size
    columns = [x for x in range(width) if mask.crop((x, 0, x + 1, height)).getbbox()]
    if not columns:
        return count, 0.0, 0.0
    span = columns[-1] - columns[0] + 1
    return count, span / width, len(columns) / span


def summary_checks(c, driver, expected):
    for key, want in expected.items():
        cell = driver.execute_script(
            "var e = document.querySelector("
            "  '#summary td[data-key=\"' + arguments[0] + '\"]');"
            "return e && {value: e.getAttribute('data-value'), text: e.textContent};", key)
        if not c.check(cell is not None, "summary has %s" % key):
            continue
        if want is None:
            c.check(cell["value"] == "", "summary %s has no value" % key, cell["value"])
        elif isinstance(want, str):
            c.check(want in cell["text"], "summary %s shows %r" % (key, want), cell["text"])
        else:
            value, tolerance = want, 0
            if isinstance(want, dict):
                value, tolerance = want["value"], want["tolerance"]
            got = float(cell["value"]) if cell["value"] != "" else None
            c.check(got is not None and abs(got - value) <= tolerance,
                    "summary %s is %s" % (key, value), "%s (%s)" % (got, cell["text"]))


def ends_checks(c, driver, size):
    """The marks of the first and last point lie inside the map, clear of
    its buttons, scale bar and credits and of every label on it."""
    where = "at %d x %d" % size
    driver.execute_script("document.getElementById('map-wrap').scrollIntoView();")
    m = rect(driver, "#map-wrap")
    others = {"buttons": rect(driver, ".map-buttons"),
              "scale bar": rect(driver, ".leaflet-control-scale"),
              "credits": rect(driver, ".leaflet-control-attribution")}
    labels = driver.execute_script("return window.convReport.map.labelBoxes();")
    for k, b in enumerate(labels):
        others["label %d" % k] = {"x": m["x"] + b["left"], "y": m["y"] + b["top"],
                                  "w": b["right"] - b["left"], "h": b["bottom"] - b["top"]}
    for mark in ("start", "end"):
        r = rect(driver, "#map-wrap .mark-" + mark)
        inside = (r["x"] >= m["x"] and r["y"] >= m["y"] and
                  r["x"] + r["w"] <= m["x"] + m["w"] and r["y"] + r["h"] <= m["y"] + m["h"])
        hit = [name for name, o in others.items() if o and overlaps(r, o)]
        c.check(inside and not hit, "the %s mark is in the map and clear of its controls and "
                "labels %s" % (mark, where), "inside %s, overlaps %s" % (inside, hit))
    driver.execute_script("window.scrollTo(0, 0);")


def loop_checks(c, driver, shot_path):
    """On a loop the start's ring stands over the end's square, which shows
    through it."""
    start, end = rect(driver, "#map-wrap .mark-start"), rect(driver, "#map-wrap .mark-end")
    sx, sy = centre(start)
    ex, ey = centre(end)
    on_ring = driver.execute_script(
        "var z = function (s) { return +document.querySelector(s).style.zIndex; };"
        "return z('#map-wrap .mark-start') > z('#map-wrap .mark-end');")
    driver.save_screenshot(shot_path)
    r, g, b = Image.open(shot_path).convert("RGB").getpixel((int(ex), int(ey)))
    c.check(abs(sx - ex) < 6 and abs(sy - ey) < 6 and on_ring and max(r, g, b) - min(r, g, b) > 60,
            "on a loop the start's ring shows around the end's square",
            "start %s, end %s, ring on top %s, colour %s" % (start, end, on_ring, (r, g, b)))


def interaction_checks(c, driver, expected, map_box):
    # One point, or a loop: the end mark reads the start's point.
    one_point = expected.get("summary", {}).get("points") == 1 or expected.get("loop")
    label0, metres0 = scale_bar(driver)
    zoom0 = zoom(driver)

    start, at_start = rect(driver, "#map-wrap .mark-start"), {"shown": False}
    if c.check(start is not None, "the start mark is drawn"):
        # Zoom in about the start mark first (the wheel keeps the point
        # under the pointer in place), so that points within a pixel of the
        # first come apart.
        x, y = centre(start)
        ActionChains(driver).scroll_from_origin(
            ScrollOrigin.from_viewport(int(x), int(y)), 0, -1500).perform()
        settle(driver)
        x, y = centre(rect(driver, "#map-wrap .mark-start"))
        pointer_to(driver, x, y)
        settle(driver)
        at_start = tooltip(driver)
        c.check(at_start["shown"], "the pointer on the start mark shows a tooltip")
        for key, want in expected.get("hover_start", {}).items():
            c.check(at_start.get(key, "").startswith(want), "tooltip %s is %s" % (key, want),
                    repr(at_start.get(key)))
        if at_start["shown"]:
            box = at_start["box"]
            near = abs(box["x"] - x) < 40 or abs(box["x"] + box["w"] - x) < 40
            c.check(near and (abs(box["y"] - y) < 40 or abs(box["y"] + box["h"] - y) < 40),
                    "the tooltip stands by the pointer", "%s, pointer %d, %d" % (box, x, y))
        click(driver, "zoom-reset")
    # The pointer on another part of the track reads another point, and the
    # tooltip follows it.
    ex, ey = centre(rect(driver, "#map-wrap .mark-end"))
    pointer_to(driver, ex, ey)
    settle(driver)
    at_end = tooltip(driver)
    c.check(at_end["shown"] and (at_end.get("utc") != at_start.get("utc") or one_point),
            "the pointer on the end mark reads another point", repr(at_end.get("utc")))
    if at_end["shown"] and at_start["shown"] and not one_point:
        c.check(at_end["box"] != at_start["box"], "the tooltip follows the pointer")
    pointer_to(driver, map_box["x"] + map_box["w"] - 3, map_box["y"] + map_box["h"] - 3)
    settle(driver)
    c.check(not tooltip(driver)["shown"] or one_point, "the tooltip clears away from the track")

    # Zoom with the button: the scale bar follows (a 1-2-5 label may stay
    # for one step of 2, never for two).
    click(driver, "zoom-in")
    c.check(abs(zoom(driver) - zoom0 - 1) < 1e-3, "the + button zooms in by 2",
            "%s -> %s" % (zoom0, zoom(driver)))
    label1, metres1 = scale_bar(driver)
    if label1 == label0:
        click(driver, "zoom-in")
        label1, metres1 = scale_bar(driver)
    c.check(label1 != label0 and metres1 < metres0, "zooming in changes the scale bar",
            "%s -> %s" % (label0, label1))

    # The wheel zooms about the pointer.
    before = zoom(driver)
    mx, my = centre(map_box)
    ActionChains(driver).scroll_from_origin(
        ScrollOrigin.from_viewport(int(mx), int(my)), 0, 300).perform()
    settle(driver)
    c.check(zoom(driver) < before, "the wheel zooms out", "%s -> %s" % (before, zoom(driver)))

    # Dragging moves the track with the pointer.
    mark0 = rect(driver, "#map-wrap .mark-start")
    a = ActionBuilder(driver)
    a.pointer_action.move_to_location(int(mx), int(my))
    a.pointer_action.pointer_down()
    a.pointer_action.move_to_location(int(mx) + 40, int(my) + 10)
    a.pointer_action.move_to_location(int(mx) + 80, int(my) + 30)
    a.pointer_action.pointer_up()
    a.perform()
    settle(driver)
    mark1 = rect(driver, "#map-wrap .mark-start")
    dx, dy = mark1["x"] - mark0["x"], mark1["y"] - mark0["y"]
    c.check(abs(dx - 80) < 1.5 and abs(dy - 30) < 1.5, "dragging pans the map",
            "moved by %.1f, %.1f" % (dx, dy))

    click(driver, "zoom-reset")
    c.check(scale_bar(driver) == (label0, metres0) and abs(zoom(driver) - zoom0) < 1e-6,
            "the whole-track button brings the first view back")
    touch_checks(c, driver, map_box)
    click(driver, "zoom-reset")


def touch_checks(c, driver, map_box):
    """A finger's tap reads the point under it; two fingers spread apart
    zoom in."""
    pointer_to(driver, map_box["x"] + map_box["w"] - 3, map_box["y"] + map_box["h"] - 3)
    ex, ey = centre(rect(driver, "#map-wrap .mark-end"))
    a = ActionBuilder(driver, mouse=PointerInput(interaction.POINTER_TOUCH, "finger"))
    a.pointer_action.move_to_location(int(ex), int(ey))
    a.pointer_action.pointer_down()
    a.pointer_action.pointer_up()
    a.perform()
    settle(driver)
    c.check(tooltip(driver)["shown"], "tapping the end mark reads a point")

    before = zoom(driver)
    x, y = int(map_box["x"] + map_box["w"] / 2), int(map_box["y"] + map_box["h"] / 2)
    a = ActionBuilder(driver)
    one = a.add_pointer_input(interaction.POINTER_TOUCH, "one")
    two = a.add_pointer_input(interaction.POINTER_TOUCH, "two")
    one.create_pointer_move(x=x - 20, y=y)
    two.create_pointer_move(x=x + 20, y=y)
    one.create_pointer_down()
    two.create_pointer_down()
    for step in range(1, 4):
        one.create_pointer_move(x=x - 20 - 10 * step, y=y)
        two.create_pointer_move(x=x + 20 + 10 * step, y=y)
    one.create_pointer_up(0)
    two.create_pointer_up(0)
    a.perform()
    settle(driver)
    c.check(zoom(driver) > before + 0.5, "pinching zooms in",
            "%s -> %s" % (before, zoom(driver)))


def chart_checks(c, driver, expected):
    """Hovering the chart marks the map; a stretch dragged across it zooms
    the map there and gives its figures; the whole-track button undoes it;
    a finger selects as well, and Escape goes back; the colours follow
    speed at a click."""
    plot = rect(driver, "#chart-box .u-over")
    zoom0 = zoom(driver)
    distance = float(driver.execute_script(
        "return document.querySelector('#summary td[data-key=\"distance\"]')"
        ".getAttribute('data-value');"))
    pointer_to(driver, plot["x"] + plot["w"] * 0.5, plot["y"] + plot["h"] * 0.5)
    settle(driver)
    c.check(rect(driver, "#map-wrap .pointer-mark") is not None and
            rect(driver, "#chart-box .chart-tooltip") is not None,
            "hovering the chart marks the map and reads the moment")

    a = ActionBuilder(driver)
    y = int(plot["y"] + plot["h"] * 0.5)
    a.pointer_action.move_to_location(int(plot["x"] + plot["w"] * 0.35), y)
    a.pointer_action.pointer_down()
    a.pointer_action.move_to_location(int(plot["x"] + plot["w"] * 0.45), y)
    a.pointer_action.move_to_location(int(plot["x"] + plot["w"] * 0.55), y)
    a.pointer_action.pointer_up()
    a.perform()
    settle(driver)
    part = driver.execute_script(
        "var out = {}; document.querySelectorAll('#range-summary td[data-key]')"
        ".forEach(function (e) { out[e.getAttribute('data-key')] = e.getAttribute('data-value'); });"
        "out.shown = !document.getElementById('range-summary').hidden; return out;")
    got = float(part.get("range-distance") or "nan")
    c.check(part["shown"] and 0 < got < distance,
            "a stretch selected on the chart gives its figures in the summary",
            "%s of %s m" % (got, distance))
    c.check(zoom(driver) > zoom0 + 0.2, "a stretch selected on the chart zooms the map",
            "%s -> %s" % (zoom0, zoom(driver)))
    click(driver, "range-clear")
    c.check(rect(driver, "#range-summary") is None and abs(zoom(driver) - zoom0) < 1e-6,
            "the whole-track button takes the selection back")

    # A finger slid along the chart selects too; Escape goes back.
    a = ActionBuilder(driver, mouse=PointerInput(interaction.POINTER_TOUCH, "finger"))
    a.pointer_action.move_to_location(int(plot["x"] + plot["w"] * 0.6), y)
    a.pointer_action.pointer_down()
    a.pointer_action.move_to_location(int(plot["x"] + plot["w"] * 0.7), y)
    a.pointer_action.move_to_location(int(plot["x"] + plot["w"] * 0.8), y)
    a.pointer_action.pointer_up()
    a.perform()
    settle(driver)
    c.check(rect(driver, "#range-summary") is not None and zoom(driver) > zoom0 + 0.2,
            "a finger slid along the chart selects a stretch")
    ActionChains(driver).send_keys(Keys.ESCAPE).perform()
    settle(driver)
    c.check(rect(driver, "#range-summary") is None, "Escape takes the selection back")

    # The first split per day, clicked, selects that day: the summary gives
    # the day's distance from the chart's buckets, as the split gives it
    # (to the split's 10 m, and 1.5 %: each bucket's decimetres are rounded
    # on their own, and a leg spreads the same share over many buckets).
    driver.execute_script("document.getElementById('split-days').open = true;")
    row = driver.find_element(By.CSS_SELECTOR, "#split-days tbody tr.pick")
    number, unit = row.find_elements(By.TAG_NAME, "td")[1].text.split()
    split_m = float(number) * (1000 if unit == "km" else 1)
    driver.execute_script("arguments[0].scrollIntoView({block: 'center'});", row)
    row.click()
    settle(driver)
    got = float(driver.execute_script(
        "var e = document.querySelector('#range-summary td[data-key=\"range-distance\"]');"
        "return e ? e.getAttribute('data-value') : 'nan';"))
    c.check(abs(got - split_m) <= 8 + 0.015 * split_m,
            "a day picked from the splits gives the day's distance in the summary",
            "%s m, the split %s m" % (got, split_m))
    ActionChains(driver).send_keys(Keys.ESCAPE).perform()
    driver.execute_script("window.scrollTo(0, 0);")
    settle(driver)

    driver.find_element(By.CSS_SELECTOR, "input[name=colour-by][value=speed]").click()
    legend = driver.find_element(By.ID, "legend-to").text
    c.check("km/h" in legend, "colouring by speed gives the legend speeds", legend)
    driver.find_element(By.CSS_SELECTOR, "input[name=colour-by][value=time]").click()
    if "breaks" in expected:
        breaks = driver.execute_script("return window.convReport.axis.breaks.length;")
        c.check(breaks == expected["breaks"], "the chart's axis has %d breaks" % expected["breaks"],
                str(breaks))


def detail_checks(c, driver):
    """Zoomed 8 times about the track's middle point, the map draws a finer
    level of detail: more points in its view than the first view's level
    holds there."""
    first = driver.execute_script(
        "var r = window.convReport, m = r.map.leaflet, model = r.model;"
        "r.map.fitAll(); return {zoom: m.getZoom(), level: r.map.track.level};")
    driver.execute_script(
        "var r = window.convReport, model = r.model, i = Math.floor(model.n / 2);"
        "r.map.leaflet.setView([model.lat[i] / 1e4, model.lonU[i] / 1e4],"
        "                      arguments[0] + 3, {animate: false});", first["zoom"])
    settle(driver)
    now = driver.execute_script(
        "var t = window.convReport.map.track;"
        "return {zoom: window.convReport.map.leaflet.getZoom(), level: t.level,"
        "        drawn: t.pointsInView(t.level), coarse: t.pointsInView(arguments[0])};",
        first["level"])
    c.check(abs(now["zoom"] - first["zoom"] - 3) < 1e-6 and now["level"] > first["level"] and
            now["drawn"] > now["coarse"],
            "zoomed 8 times, the map draws more points than at first",
            "level %d -> %d, %d points in view against %d" %
            (first["level"], now["level"], now["drawn"], now["coarse"]))
    click(driver, "zoom-reset")


def glitch_checks(c, driver, expected, map_box, shot_path):
    """The summary lists the glitches; the toggle below the map, off at
    first, draws them on the map."""
    count = expected.get("summary", {}).get("glitches", 0)
    driver.execute_script("document.getElementById('glitch-list').open = true;")
    settle(driver)
    rows = driver.execute_script(
        "return Array.from(document.querySelectorAll('#glitch-list tbody tr'))"
        ".map(function (r) { return r.textContent; });")
    c.check(len(rows) == min(count, 500) + (count > 500), "the summary lists the %d glitches"
            % count, "%d rows" % len(rows))

    def magenta():
        driver.save_screenshot(shot_path)
        image = Image.open(shot_path).convert("RGB").crop(
            (int(map_box["x"]), int(map_box["y"]), int(map_box["x"] + map_box["w"]),
             int(map_box["y"] + map_box["h"])))
        r, g, b = image.split()
        near = [ch.point(lambda v, w=w: 255 if abs(v - w) < 40 else 0)
                for ch, w in ((r, 0xC2), (g, 0x18), (b, 0x5B))]
        return ImageChops.multiply(ImageChops.multiply(near[0], near[1]), near[2]) \
            .histogram()[255]
    toggle = driver.find_element(By.ID, "show-glitches")
    before, drawn = magenta(), driver.execute_script(
        "return window.convReport.map.track.glitchesDrawn;")
    c.check(toggle.is_displayed() and not toggle.is_selected() and drawn == 0,
            "the glitches are off the map at first")
    toggle.click()
    settle(driver)
    after, drawn = magenta(), driver.execute_script(
        "return window.convReport.map.track.glitchesDrawn;")
    c.check(drawn >= 1 and after >= before + 20, "the toggle draws the glitches on the map",
            "%d drawn, %d -> %d pixels" % (drawn, before, after))
    toggle.click()
    settle(driver)


def near(colour, want, by=6):
    return all(abs(a - b) <= by for a, b in zip(colour, want))


def land_sea_checks(c, driver, expected, map_box, shot_path):
    """The map's colour at known positions of land and of sea."""
    driver.save_screenshot(shot_path)
    image = Image.open(shot_path).convert("RGB")
    left, top = map_origin(driver)
    for kind, colour in (("land", LAND), ("sea", SEA)):
        for lat, lon in expected[kind]:
            p = driver.execute_script(
                "var p = window.convReport.map.leaflet.latLngToContainerPoint(arguments[0]);"
                "return [p.x, p.y];", [lat, lon])
            x, y = int(left + p[0]), int(top + p[1])
            square = [image.getpixel((x + dx, y + dy)) for dx in range(-2, 3) for dy in range(-2, 3)
                      if map_box["x"] <= x + dx < map_box["x"] + map_box["w"] and
                      map_box["y"] <= y + dy < map_box["y"] + map_box["h"]]
            like = sum(near(v, colour, 3) for v in square)
            c.check(len(square) == 25 and like >= 13,
                    "the map shows %s at %g, %g" % (kind, lat, lon),
                    "%d of %d pixels, the middle one %s" % (like, len(square),
                                                           square[12] if square else None))


def names_checks(c, driver, expected, map_box, shot_path):
    """The names of places on the map, none on the track."""
    names = driver.execute_script(
        "var n = window.convReport.map.names; return n ? {names: n.names, boxes: n.boxes} : null;")
    want = expected["names"].get("min", 0)
    c.check(names is not None and len(names["names"]) >= want,
            "the map names at least %d places" % want, repr(names and names["names"]))
    if not names:
        return
    driver.save_screenshot(shot_path)
    image = Image.open(shot_path).convert("RGB")
    left, top = map_origin(driver)
    on_track = []
    for name, b in zip(names["names"], names["boxes"]):
        box = (int(left + b["left"]), int(top + b["top"]),
               int(left + b["right"]) + 1, int(top + b["bottom"]) + 1)
        r, g, bl = image.crop(box).split()
        spread = ImageChops.subtract(ImageChops.lighter(ImageChops.lighter(r, g), bl),
                                     ImageChops.darker(ImageChops.darker(r, g), bl))
        if spread.point(lambda v: 255 if v > 60 else 0).getbbox():
            on_track.append(name)
    c.check(not on_track, "no name lies on the track", ", ".join(on_track))


def map_origin(driver):
    """Where the map's own pixels (Leaflet's container points) start in the
    window: inside its border."""
    return driver.execute_script(
        "var e = document.getElementById('map-wrap'), r = e.getBoundingClientRect();"
        "return [r.left + e.clientLeft, r.top + e.clientTop];")


def hide_all_but_tiles(driver, hide):
    driver.execute_script(
        "var hide = arguments[0];"
        "document.querySelectorAll('#map-wrap .track-canvas, #map-wrap .leaflet-marker-pane,"
        "  #map-wrap .leaflet-grid-pane, #map-wrap .leaflet-control-container')"
        ".forEach(function (e) { e.style.visibility = hide ? 'hidden' : ''; });", hide)


def tile_checks(c, driver, expected, map_box, shot_path):
    """The tiles line up with the track: the marker on the tiles lies under
    the track's point there, at the first view and zoomed in about it."""
    lat, lon = expected["tiles"]["marker"]
    index = driver.execute_script(
        "var m = window.convReport.model;"
        "for (var i = 0; i < m.n; i++) if (m.lat[i] === arguments[0] && m.lon[i] === arguments[1])"
        "  return i; return -1;", round(lat * 10000), round(lon * 10000))
    if not c.check(index >= 0, "the marker is a point of the track"):
        return
    first = zoom(driver)
    for z in (None, first + 3, 17):
        if z is not None:
            driver.execute_script(
                "window.convReport.map.leaflet.setView(arguments[0], arguments[1],"
                "                                      {animate: false});", [lat, lon], z)
            settle(driver)
        loaded = driver.execute_async_script(
            "var done = arguments[arguments.length - 1], t = window.convReport.map.tiles, n = 0;"
            "(function wait() {"
            "  var imgs = document.querySelectorAll('#map-wrap .map-tiles img');"
            "  var all = Array.prototype.every.call(imgs, function (i) { return i.complete; });"
            "  if ((!t.isLoading() && imgs.length && all) || ++n > 100) done(!t.isLoading());"
            "  else setTimeout(wait, 30);"
            "})();")
        hide_all_but_tiles(driver, True)
        driver.save_screenshot(shot_path)
        hide_all_but_tiles(driver, False)
        at = driver.execute_script(
            "var p = window.convReport.map.track.containerPointOf(arguments[0]);"
            "return [p.x, p.y, window.convReport.map.leaflet.getZoom()];", index)
        image = Image.open(shot_path).convert("RGB")
        left, top = map_origin(driver)
        crop = image.crop((int(left), int(top), int(left + map_box["w"]) - 2,
                           int(top + map_box["h"]) - 2))
        # The marker: its pixels weighted by how red they are (red less the
        # greater of green and blue, 0 on the ground), about the box of
        # the reddest.
        r, g, b = crop.split()
        redness = ImageChops.subtract(r, ImageChops.lighter(g, b))
        bounds = redness.point(lambda v: 255 if v > 128 else 0).getbbox() if loaded else None
        sx = sy = total = 0.0
        if bounds:
            for y in range(max(0, bounds[1] - 2), min(crop.size[1], bounds[3] + 2)):
                for x in range(max(0, bounds[0] - 2), min(crop.size[0], bounds[2] + 2)):
                    w = redness.getpixel((x, y))
                    sx, sy, total = sx + w * (x + 0.5), sy + w * (y + 0.5), total + w
        if total:
            # In the window's pixels: the map may start between two.
            mx, my = int(left) + sx / total - left, int(top) + sy / total - top
            off = math.hypot(mx - at[0], my - at[1])
        else:
            mx = my = off = float("nan")
        c.check(total > 0 and off <= 2,
                "at zoom %.2f the tiles' marker lies under the track's point" % at[2],
                "the marker at %.1f, %.1f, the point at %.1f, %.1f: %.2f px apart%s"
                % (mx, my, at[0], at[1], off, "" if loaded else ", tiles not loaded"))
    click(driver, "zoom-reset")


def layout_checks(c, driver, expected, has_track):
    if expected.get("chart"):
        chart = rect(driver, "#chart-box")
        c.check(chart["y"] + chart["h"] <= WIDE[1], "the chart is above the fold at %d x %d" % WIDE,
                "it ends at %.0f" % (chart["y"] + chart["h"]))
    viewport(driver, NARROW)
    width = driver.execute_script("return document.documentElement.clientWidth;")
    m = rect(driver, ".map-panel")
    s = rect(driver, ".summary-panel")
    scroll = driver.execute_script(
        "var e = document.documentElement; return e.scrollWidth - e.clientWidth;")
    c.check(m["w"] >= 0.85 * width and s["y"] >= m["y"] + m["h"] and scroll <= 0,
            "on a narrow screen the panels stack without sideways scrolling",
            "map %.0f of %d px, summary at %.0f, map ends %.0f, overflow %d" %
            (m["w"], width, s["y"], m["y"] + m["h"], scroll))
    if has_track:
        ends_checks(c, driver, NARROW)
    viewport(driver, WIDE)

    driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {"media": "print"})
    hidden = driver.execute_script(
        "return getComputedStyle(document.querySelector('.map-buttons')).display;")
    m = rect(driver, "#map-wrap")
    c.check(hidden == "none" and m["h"] > 100, "printing shows the map without its buttons")
    driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {"media": ""})


def page_checks(c, driver, path, expected, shots, tiles=None):
    name = os.path.splitext(os.path.basename(path))[0]
    driver.get_log("browser")
    driver.get_log("performance")
    viewport(driver, WIDE)
    driver.get("file://" + os.path.abspath(path))
    settle(driver)

    failure = driver.find_element(By.ID, "failure")
    c.check(not failure.is_displayed(), "the data is read", failure.text)
    if "title" in expected:
        heading = driver.find_element(By.ID, "title").text
        c.check(expected["title"] in heading, "the heading names %r" % expected["title"],
                heading)
    if "heading" in expected:
        line = driver.find_element(By.ID, "subtitle").text
        c.check(line.startswith(expected["heading"]),
                "the heading gives the local time %r" % expected["heading"], line)

    leaving = driver.execute_script(
        "var out = [];"
        "document.querySelectorAll('*').forEach(function (e) {"
        "  for (var i = 0; i < e.attributes.length; i++) {"
        "    var a = e.attributes[i];"
        "    if (!/^(src|href|xlink:href|srcset|action|formaction|poster|data|"
        "background)$/i.test(a.name)) continue;"
        "    if (a.value !== '' && a.value[0] !== '#' && !/^data:/i.test(a.value))"
        "      out.push(e.tagName + ' ' + a.name + '=' + a.value.slice(0, 60));"
        "  }"
        "}); return out;")
    leaving = [e for e in leaving if not (tiles and e.startswith("IMG src=" + tiles + "/"))]
    c.check(not leaving, "no src or href leaves the file", "; ".join(leaving[:5]))

    summary_checks(c, driver, expected.get("summary", {}))

    map_box = rect(driver, "#map-wrap")
    shot = os.path.join(shots, name + ".png")
    count, span, cover = coloured_pixels(driver, shot, map_box)
    want = expected.get("track_pixels", {})
    c.check(want.get("min", 0) <= count <= want.get("max", count),
            "the map shows the track: %d coloured pixels" % count, "expected %s" % want)
    if "track_span" in expected:
        want_span = expected["track_span"]
        c.check(span >= want_span.get("min", 0) and cover >= want_span.get("cover", 0),
                "the track spans %.2f of the map's width, in one piece over %.2f of it"
                % (span, cover), "expected %s" % want_span)
    if "scale_m" in expected:
        label, metres = scale_bar(driver)
        lo, hi = expected["scale_m"]["min"], expected["scale_m"]["max"]
        c.check(lo <= metres <= hi,
                "the scale bar, %s, is within %g to %g m" % (label, lo, hi))
    chart_series = driver.execute_script(
        "return !!document.querySelector('#chart-box .uplot');")
    if "chart" in expected:
        c.check(chart_series == expected["chart"],
                "the speed chart %s a series" % ("has" if expected["chart"] else "has no"))

    has_track = want.get("min", 0) > 0
    if "land_sea" in expected:
        land_sea_checks(c, driver, expected["land_sea"], map_box,
                        os.path.join(shots, name + "-land.png"))
    if "names" in expected:
        names_checks(c, driver, expected, map_box, os.path.join(shots, name + "-names.png"))
    if "credit" in expected:
        credit = driver.execute_script(
            "var e = document.querySelector('#map-wrap .leaflet-control-attribution');"
            "return e ? e.textContent : '';")
        c.check(expected["credit"] in credit, "the map's credits hold %r" % expected["credit"],
                credit)
    if "tiles" in expected:
        tile_checks(c, driver, expected, map_box, os.path.join(shots, name + "-tiles.png"))
    if expected.get("summary", {}).get("stops"):
        labels = driver.execute_script("return window.convReport.map.track.stopLabels;")
        c.check(labels >= 1, "the map labels the stops with their length", str(labels))
    if has_track:
        ends_checks(c, driver, WIDE)
        if expected.get("glitch_toggle"):
            glitch_checks(c, driver, expected, map_box, os.path.join(shots, name + "-g.png"))
        if expected.get("detail"):
            detail_checks(c, driver)
        if expected.get("loop"):
            loop_checks(c, driver, os.path.join(shots, name + "-loop.png"))
        if expected.get("interact"):
            interaction_checks(c, driver, expected, map_box)
            if chart_series:
                chart_checks(c, driver, expected)
    if expected.get("layout", True):
        layout_checks(c, driver, expected, has_track)

    errors = [e["message"] for e in driver.get_log("browser") if e["level"] == "SEVERE"]
    c.check(not errors, "no errors on the console", " | ".join(errors[:5]))
    # The page asks for nothing but itself and data: URLs, and nothing at
    # all goes to the network (the browser's own chrome: pages aside).
    requests, page_url = [], "file://" + os.path.abspath(path)
    for entry in driver.get_log("performance"):
        message = json.loads(entry["message"])["message"]
        if message.get("method") != "Network.requestWillBeSent":
            continue
        url = message["params"]["request"]["url"]
        from_page = message["params"].get("documentURL") == page_url
        if tiles and url.startswith(tiles + "/"):
            continue
        if (from_page and not re.match(r"(file|data|about|blob):", url)
                or not re.match(r"(file|data|about|blob|chrome|chrome-untrusted):", url)):
            requests.append(url)
    c.check(not requests, "no request leaves the file" + (" but for tiles" if tiles else ""),
            ", ".join(requests[:5]))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--screenshots", metavar="DIR",
                    help="keep the screenshots there (default: a temporary directory)")
    ap.add_argument("pairs", nargs="+", metavar="REPORT.html EXPECT.json")
    args = ap.parse_args()
    if len(args.pairs) % 2:
        ap.error("give each report with its expected values")

    profile = tempfile.mkdtemp(prefix="report-browser-")
    shots = args.screenshots or profile
    os.makedirs(shots, exist_ok=True)
    pairs = []
    for path, expect_path in zip(args.pairs[::2], args.pairs[1::2]):
        with open(expect_path, encoding="utf-8") as f:
            pairs.append((path, json.load(f)))
    # The tile servers of the reports with tiles, on the origins they name.
    servers = {}
    try:
        for path, expected in pairs:
            if "tiles" in expected and "url" in data_block(path)["tiles"]:
                origin = tiles_origin(data_block(path)["tiles"]["url"])
                servers[path] = (origin, TileServer(origin, expected["tiles"]["marker"]))
        try:
            driver = start_browser(os.path.join(profile, "profile"),
                                   [o for o, _ in servers.values()])
        except (RuntimeError, WebDriverException) as e:
            print("report_browser_test: skipped: the browser cannot start: %s" %
                  str(e).strip().splitlines()[0])
            return SKIP
        c = Checks()
        try:
            print("Chromium %s" % driver.capabilities.get("browserVersion"))
            for path, expected in pairs:
                print("%s:" % path)
                tiles = servers[path][0] if path in servers else None
                file_checks(c, path, expected, [tiles] if tiles else [])
                try:
                    page_checks(c, driver, path, expected, shots, tiles)
                except Exception as e:  # a page that breaks a check's steps
                    c.check(False, "every check runs to its end",
                            "%s: %s" % (type(e).__name__, str(e).strip().splitlines()[0]))
        finally:
            driver.quit()
        for path, (origin, server) in servers.items():
            c.check(server.requests > 0, "the tiles of %s were asked for" % os.path.basename(path),
                    origin)
        print("%d passed, %d failed" % (c.passed, c.failed))
        return 1 if c.failed else 0
    finally:
        for _, server in servers.values():
            server.stop()
        if not args.screenshots:
            shutil.rmtree(profile, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
