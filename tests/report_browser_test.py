#!/usr/bin/python3
"""Opens conv-track's HTML reports in headless Chromium, without network,
and checks what a reader sees against expected values.

    report_browser_test.py [--screenshots DIR] REPORT.html EXPECT.json ...

Takes pairs of a report and its expected values; one browser serves them
all. EXPECT.json is an object whose members are all optional:

  title         text that the page's heading holds;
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
  hover_start   {"utc", "local", "lat", "lon"}: the readout with the pointer
                on the start mark, as the listing writes times and positions;
  chart         true when the speed chart has a series, false when not.

Every report is also checked for: no http: or https: anywhere in the page
outside its data block but the SVG namespace, no src or href that leaves the file, no request but the file's
own, no message of error level on the console, the data read without
complaint, a layout that stacks on a narrow screen, and a print layout
without the controls. With a track (track_pixels min above 0): hovering
the track shows its nearest point and moves with the pointer; zooming by
button and by wheel changes the scale bar; dragging pans; a tap reads a
point and two fingers zoom; hovering the chart marks the map; Reset brings
the first view back.

Exit status: 0 when every check passes, 1 when one fails, 77 when the
browser cannot be started (chromium, chromedriver or python3-selenium and
python3-pil missing, or Chromium failing to start).
"""

import argparse
import json
import os
import re
import shutil
import sys
import tempfile

SKIP = 77
CHROMIUM = ["/usr/lib/chromium/chromium", "/usr/bin/chromium"]
DRIVER = "/usr/bin/chromedriver"
SVG_NAMESPACE = "http://www.w3.org/2000/svg"
DATA_BLOCK = '<script id="report-data" type="application/json">'
WIDE = (1280, 1000)
NARROW = (390, 844)

try:
    from PIL import Image
    from selenium import webdriver
    from selenium.common.exceptions import WebDriverException
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.actions import interaction
    from selenium.webdriver.common.actions.action_builder import ActionBuilder
    from selenium.webdriver.common.actions.pointer_input import PointerInput
    from selenium.webdriver.common.actions.wheel_input import ScrollOrigin
    from selenium.webdriver.common.by import By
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


def start_browser(profile):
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
                 # No network: every connection goes to a closed port, and
                 # no name resolves.
                 "--proxy-server=127.0.0.1:9", "--proxy-bypass-list=<-loopback>",
                 "--host-resolver-rules=MAP * ~NOTFOUND",
                 "--window-size=%d,%d" % WIDE]:
        options.add_argument(flag)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL", "performance": "ALL"})
    return webdriver.Chrome(service=Service(DRIVER), options=options)


def file_checks(c, path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    print("  %s: %d bytes" % (os.path.basename(path), len(text.encode("utf-8"))))
    blocks = text.split(DATA_BLOCK)
    if not c.check(len(blocks) == 2, "one data block"):
        return
    # The page outside the data (whose strings, such as the dump's name,
    # are text that the page never loads).
    page = blocks[0] + blocks[1][blocks[1].find("</script>"):]
    outside = [m.group(0) for m in re.finditer(r"https?:[^\s\"'<>)]*", page)
               if m.group(0) != SVG_NAMESPACE]
    c.check(not outside, "no http: or https: in the page but the SVG namespace",
            ", ".join(outside[:5]))


def pointer_to(driver, x, y):
    a = ActionBuilder(driver)
    a.pointer_action.move_to_location(int(round(x)), int(round(y)))
    a.perform()


def rect(driver, selector):
    return driver.execute_script(
        "var e = document.querySelector(arguments[0]);"
        "if (!e) return null; var r = e.getBoundingClientRect();"
        "return {x: r.left, y: r.top, w: r.width, h: r.height};", selector)


def readout(driver):
    return driver.execute_script(
        "var out = {}; document.querySelectorAll('#readout-grid [data-key]')"
        ".forEach(function (e) { out[e.getAttribute('data-key')] = e.textContent; });"
        "out.shown = !document.getElementById('readout-grid').hidden; return out;")


def scale_bar(driver):
    e = driver.find_element(By.ID, "scale-label")
    return e.text, float(e.get_attribute("data-metres"))


def zoom(driver):
    e = driver.find_element(By.CSS_SELECTOR, "#map-wrap svg.map")
    return float(e.get_attribute("data-zoom"))


def coloured_pixels(driver, shot_path, box):
    """The pixels of the map whose colour is saturated (the track and its
    marks; the map, the text and the scale bar are grey), the fraction of
    the map's width that they span and the fraction of the columns in that
    span that hold some."""
    driver.save_screenshot(shot_path)
    image = Image.open(shot_path).convert("RGB")
    left, top = int(box["x"]) + 2, int(box["y"]) + 2
    right, bottom = int(box["x"] + box["w"]) - 2, int(box["y"] + box["h"]) - 2
    crop = image.crop((left, top, right, bottom))
    count, xs = 0, set()
    width, height = crop.size
    pixels = crop.load()
    for y in range(height):
        for x in range(width):
            r, g, b = pixels[x, y]
            if max(r, g, b) - min(r, g, b) > 60:
                count += 1
                xs.add(x)
    columns = max(xs) - min(xs) + 1 if xs else 0
    return count, columns / width, len(xs) / columns if xs else 0.0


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


def interaction_checks(c, driver, expected, map_box):
    one_point = expected.get("summary", {}).get("points") == 1
    label0, metres0 = scale_bar(driver)
    zoom0 = zoom(driver)

    start, at_start = rect(driver, "#map-wrap .start"), {}
    if c.check(start is not None, "the start mark is drawn"):
        # Zoom in about the start mark first (the wheel keeps the point
        # under the pointer in place), so that points within a pixel of the
        # first come apart.
        x, y = int(start["x"] + start["w"] / 2), int(start["y"] + start["h"] / 2)
        ActionChains(driver).scroll_from_origin(
            ScrollOrigin.from_viewport(x, y), 0, -1500).perform()
        start = rect(driver, "#map-wrap .start")
        pointer_to(driver, start["x"] + start["w"] / 2, start["y"] + start["h"] / 2)
        at_start = readout(driver)
        driver.find_element(By.ID, "zoom-reset").click()
        c.check(at_start["shown"], "hovering the start mark shows a point")
        for key, want in expected.get("hover_start", {}).items():
            c.check(at_start.get(key) == want, "readout %s is %s" % (key, want),
                    repr(at_start.get(key)))
    # The pointer on another part of the track reads another point.
    far = driver.execute_script(
        "var r = document.querySelector('#map-wrap .end').getBoundingClientRect();"
        "return {x: r.left + r.width / 2, y: r.top + r.height / 2};")
    pointer_to(driver, far["x"], far["y"])
    at_end = readout(driver)
    c.check(at_end["shown"] and at_end.get("utc") != at_start.get("utc") or one_point,
            "hovering the end mark reads another point", repr(at_end.get("utc")))
    pointer_to(driver, map_box["x"] + 3, map_box["y"] + map_box["h"] - 3)
    away = readout(driver)
    c.check(not away["shown"] or one_point,
            "the readout clears away from the track")

    # Zoom with the button: the scale bar follows (a 1-2-5 label may stay
    # for one step of 2, never for two).
    driver.find_element(By.ID, "zoom-in").click()
    label1, metres1 = scale_bar(driver)
    c.check(zoom(driver) == 2 * zoom0, "the + button zooms in by 2",
            "%s -> %s" % (zoom0, zoom(driver)))
    if label1 == label0:
        driver.find_element(By.ID, "zoom-in").click()
        label1, metres1 = scale_bar(driver)
    c.check(label1 != label0 and metres1 < metres0, "zooming in changes the scale bar",
            "%s -> %s" % (label0, label1))

    # The wheel zooms about the pointer.
    before = zoom(driver)
    centre = driver.find_element(By.CSS_SELECTOR, "#map-wrap svg.map")
    ActionChains(driver).scroll_from_origin(
        ScrollOrigin.from_element(centre), 0, 300).perform()
    c.check(zoom(driver) < before, "the wheel zooms out",
            "%s -> %s" % (before, zoom(driver)))

    # Dragging moves the track with the pointer.
    mark0 = rect(driver, "#map-wrap .start")
    a = ActionBuilder(driver)
    x, y = map_box["x"] + map_box["w"] / 2, map_box["y"] + map_box["h"] / 2
    a.pointer_action.move_to_location(int(x), int(y))
    a.pointer_action.pointer_down()
    a.pointer_action.move_to_location(int(x) + 40, int(y) + 10)
    a.pointer_action.move_to_location(int(x) + 80, int(y) + 30)
    a.pointer_action.pointer_up()
    a.perform()
    mark1 = rect(driver, "#map-wrap .start")
    dx, dy = mark1["x"] - mark0["x"], mark1["y"] - mark0["y"]
    c.check(abs(dx - 80) < 1.5 and abs(dy - 30) < 1.5, "dragging pans the map",
            "moved by %.1f, %.1f" % (dx, dy))

    driver.find_element(By.ID, "zoom-reset").click()
    c.check(scale_bar(driver) == (label0, metres0) and zoom(driver) == zoom0,
            "Reset brings the first view back")
    touch_checks(c, driver, map_box)
    driver.find_element(By.ID, "zoom-reset").click()

    if driver.execute_script("return !!document.querySelector('#chart-box path.line');"):
        driver.execute_script(
            "document.getElementById('chart-box').scrollIntoView({block: 'center'});")
        plot = rect(driver, "#chart-box svg")
        pointer_to(driver, plot["x"] + plot["w"] * 0.5, plot["y"] + plot["h"] * 0.4)
        ring = driver.find_element(By.CSS_SELECTOR, "#map-wrap .pointer-mark")
        shown = readout(driver)
        c.check(ring.get_attribute("visibility") == "visible" and shown["shown"],
                "hovering the chart marks the map and reads a point")
        cursor = driver.find_element(By.CSS_SELECTOR, "#chart-box .cursor")
        c.check(cursor.get_attribute("visibility") == "visible",
                "the chart shows its cursor")


def touch_checks(c, driver, map_box):
    """A finger's tap reads the point under it; two fingers spread apart
    zoom by the ratio of their distances."""
    pointer_to(driver, map_box["x"] + 3, map_box["y"] + map_box["h"] - 3)
    end = rect(driver, "#map-wrap .end")
    a = ActionBuilder(driver, mouse=PointerInput(interaction.POINTER_TOUCH, "finger"))
    a.pointer_action.move_to_location(int(end["x"] + end["w"] / 2),
                                      int(end["y"] + end["h"] / 2))
    a.pointer_action.pointer_down()
    a.pointer_action.pointer_up()
    a.perform()
    c.check(readout(driver)["shown"], "tapping the end mark reads a point")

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
    c.check(abs(zoom(driver) - 2.5 * before) < 0.01, "pinching zooms in",
            "%s -> %s" % (before, zoom(driver)))


def layout_checks(c, driver):
    driver.set_window_size(*NARROW)
    driver.execute_script("return new Promise(function (r) { requestAnimationFrame("
                          "function () { requestAnimationFrame(r); }); });")
    width = driver.execute_script("return document.documentElement.clientWidth;")
    m = rect(driver, ".map-panel")
    s = rect(driver, ".summary-panel")
    scroll = driver.execute_script(
        "var e = document.documentElement; return e.scrollWidth - e.clientWidth;")
    c.check(m["w"] >= 0.85 * width and s["y"] >= m["y"] + m["h"] and scroll <= 0,
            "on a narrow screen the panels stack without sideways scrolling",
            "map %.0f of %d px, summary at %.0f, map ends %.0f, overflow %d" %
            (m["w"], width, s["y"], m["y"] + m["h"], scroll))
    driver.set_window_size(*WIDE)

    driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {"media": "print"})
    hidden = driver.execute_script(
        "return getComputedStyle(document.querySelector('.map-controls')).display;")
    m = rect(driver, "#map-wrap")
    c.check(hidden == "none" and m["h"] > 100, "printing shows the map without its buttons")
    driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {"media": ""})


def page_checks(c, driver, path, expected, shots):
    name = os.path.splitext(os.path.basename(path))[0]
    driver.get_log("browser")
    driver.get_log("performance")
    driver.set_window_size(*WIDE)
    driver.get("file://" + os.path.abspath(path))
    driver.execute_script("return new Promise(function (r) { requestAnimationFrame("
                          "function () { requestAnimationFrame(r); }); });")

    failure = driver.find_element(By.ID, "failure")
    c.check(not failure.is_displayed(), "the data is read", failure.text)
    if "title" in expected:
        heading = driver.find_element(By.ID, "title").text
        c.check(expected["title"] in heading, "the heading names %r" % expected["title"],
                heading)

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
        "return !!document.querySelector('#chart-box path.line');")
    if "chart" in expected:
        c.check(chart_series == expected["chart"],
                "the speed chart %s a series" % ("has" if expected["chart"] else "has no"))

    if want.get("min", 0) > 0:
        interaction_checks(c, driver, expected, map_box)
    layout_checks(c, driver)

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
        if (from_page and not re.match(r"(file|data|about|blob):", url)
                or not re.match(r"(file|data|about|blob|chrome|chrome-untrusted):", url)):
            requests.append(url)
    c.check(not requests, "no request leaves the file", ", ".join(requests[:5]))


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
    try:
        try:
            driver = start_browser(os.path.join(profile, "profile"))
        except (RuntimeError, WebDriverException) as e:
            print("report_browser_test: skipped: the browser cannot start: %s" %
                  str(e).strip().splitlines()[0])
            return SKIP
        c = Checks()
        try:
            print("Chromium %s" % driver.capabilities.get("browserVersion"))
            for path, expect_path in zip(args.pairs[::2], args.pairs[1::2]):
                print("%s:" % path)
                with open(expect_path, encoding="utf-8") as f:
                    expected = json.load(f)
                file_checks(c, path)
                try:
                    page_checks(c, driver, path, expected, shots)
                except Exception as e:  # a page that breaks a check's steps
                    c.check(False, "every check runs to its end",
                            "%s: %s" % (type(e).__name__, str(e).strip().splitlines()[0]))
        finally:
            driver.quit()
        print("%d passed, %d failed" % (c.passed, c.failed))
        return 1 if c.failed else 0
    finally:
        if not args.screenshots:
            shutil.rmtree(profile, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
