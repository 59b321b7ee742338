#!/usr/bin/python3
"""Map tiles with a marker, for the tests of the HTML report's tiles: served
by report_browser_test.py, or written into an MBTiles file.

    marker_tiles.py OUT.mbtiles --marker LAT LON --box S W N E --zooms 12 17
                    [--plain] [--pad BYTES]

Each tile is 256 x 256 pixels of Web Mercator: a plain ground, with
(--streets) a pattern of streets and blocks drawn from the tile's place (so
that its PNG has about the size of a city's tile), and a red square of
2 * MARKER_HALF pixels centred on the marker where it falls, its edges
shaded to a quarter of a pixel so that its weighted centre is the
marker's. The MBTiles file holds the tiles of each zoom that cover the box
(degrees), rows from the south as the layout counts them, and metadata;
with --pad, each tile's PNG is followed by that many bytes more (which
PNG readers pass over after its end), as large tiles.
Needs PIL (python3-pil) and Python's sqlite3; nothing is downloaded.
"""

import argparse
import io
import math
import random
import sqlite3
import sys

from PIL import Image, ImageDraw

TILE = 256
GROUND = (230, 234, 236)
MARKER = (255, 0, 0)
MARKER_HALF = 4  # the square's pixels each side of its centre pixel


def world_pixel(lat, lon, z):
    """The position in pixels of the world at zoom z."""
    world = TILE * 2 ** z
    phi = math.radians(lat)
    return ((lon + 180) / 360 * world,
            (0.5 - math.log(math.tan(math.pi / 4 + phi / 2)) / (2 * math.pi)) * world)


def draw_streets(image, z, x, y):
    """Blocks and streets in cool greys (never red, so that the marker alone
    is), the same for the same tile."""
    rng = random.Random((z << 48) | (x << 24) | y)
    d = ImageDraw.Draw(image)
    for _ in range(90):
        bx, by = rng.randrange(TILE), rng.randrange(TILE)
        w, h = rng.randrange(6, 40), rng.randrange(6, 40)
        g = rng.randrange(170, 215)
        d.rectangle((bx, by, bx + w, by + h), fill=(g - 10, g - 4, g),
                    outline=(g - 40, g - 34, g - 30))
    for _ in range(6):
        a, b = rng.randrange(TILE), rng.randrange(TILE)
        d.line((0, a, TILE, b), fill=(250, 252, 255), width=rng.randrange(3, 9))
        d.line((a, 0, b, TILE), fill=(245, 248, 250), width=rng.randrange(3, 9))
    for _ in range(400):
        px, py = rng.randrange(TILE), rng.randrange(TILE)
        g = rng.randrange(120, 230)
        d.point((px, py), fill=(g, g, g))


def tile_png(z, x, y, marker, streets=False):
    """The PNG of tile z/x/y (rows from the north): ground (and streets),
    and the marker where it falls."""
    lat, lon = marker
    px, py = world_pixel(lat, lon, z)
    # The marker's centre in the tile's pixels, drawn four times as fine and
    # shrunk.
    cx, cy = round(4 * (px - x * TILE)), round(4 * (py - y * TILE))
    half = 4 * MARKER_HALF
    image = Image.new("RGB", (TILE, TILE), GROUND)
    if streets:
        draw_streets(image, z, x, y)
    if -half <= cx < 4 * TILE + half and -half <= cy < 4 * TILE + half:
        fine = image.resize((4 * TILE, 4 * TILE), Image.NEAREST)
        fine.paste(MARKER, (cx - half, cy - half, cx + half, cy + half))
        image = fine.resize((TILE, TILE), Image.BOX)
    out = io.BytesIO()
    image.save(out, "PNG")
    return out.getvalue()


def make_mbtiles(path, marker, box, zooms, streets=True, pad=0):
    """Writes the tiles of zooms (from, to) over box (south, west, north,
    east, degrees) into the MBTiles file path; returns their number and
    bytes."""
    south, west, north, east = box
    db = sqlite3.connect(path)
    db.executescript(
        "CREATE TABLE metadata (name TEXT, value TEXT);"
        "CREATE TABLE tiles (zoom_level INTEGER, tile_column INTEGER, tile_row INTEGER,"
        "                    tile_data BLOB);"
        "CREATE UNIQUE INDEX tile_index ON tiles (zoom_level, tile_column, tile_row);")
    db.executemany("INSERT INTO metadata VALUES (?, ?)", [
        ("name", "Marker city"), ("format", "png"), ("minzoom", str(zooms[0])),
        ("maxzoom", str(zooms[1])), ("bounds", "%g,%g,%g,%g" % (west, south, east, north)),
        ("attribution", "<a href=\"#\">&copy; Test streets</a>")])
    count = size = 0
    for z in range(zooms[0], zooms[1] + 1):
        x0, y0 = (int(v // TILE) for v in world_pixel(north, west, z))
        x1, y1 = (int(v // TILE) for v in world_pixel(south, east, z))
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                data = tile_png(z, x, y, marker, streets) + bytes(pad)
                db.execute("INSERT INTO tiles VALUES (?, ?, ?, ?)",
                           (z, x, 2 ** z - 1 - y, data))
                count += 1
                size += len(data)
    db.commit()
    db.close()
    return count, size


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("out")
    ap.add_argument("--marker", nargs=2, type=float, required=True, metavar=("LAT", "LON"))
    ap.add_argument("--box", nargs=4, type=float, required=True, metavar=("S", "W", "N", "E"))
    ap.add_argument("--zooms", nargs=2, type=int, required=True, metavar=("FROM", "TO"))
    ap.add_argument("--plain", action="store_true", help="no streets, the ground alone")
    ap.add_argument("--pad", type=int, default=0, metavar="BYTES",
                    help="bytes after each tile's PNG")
    args = ap.parse_args()
    count, size = make_mbtiles(args.out, args.marker, args.box, args.zooms, not args.plain,
                               args.pad)
    print("%s: %d tiles, %d bytes of them" % (args.out, count, size))
    return 0


if __name__ == "__main__":
    sys.exit(main())
