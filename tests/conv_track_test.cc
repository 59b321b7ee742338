// Whole-program tests of what is conv-track's own: the format option, and
// the exports of the sample dump and of generated ones as real clients read
// them (GDAL's ogrinfo, xmllint, Python's json and csv modules, rsvg-convert
// and Pillow). A test whose client is not installed is skipped
// (tools/install-deps.sh installs them all). What conv-track shares with
// conv (command line, output names, faults, limits, both engines, the
// temporary files) is tested on both in conv_common_test.cc.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dump_text.h"
#include "ogrinfo.h"
#include "program.h"
#include "realistic.h"
#include "record.h"
#include "track/export/formats.h"

namespace conv {
namespace {

namespace fs = std::filesystem;

// Debian's Python, which has Pillow (python3-pil); the python3 first in PATH
// may be another.
const std::string kPython = "/usr/bin/python3";

using Messages = std::vector<std::string>;

std::string Shown(const std::vector<std::string>& args) {
  std::string s;
  for (const std::string& a : args) s += " " + a;
  return s;
}

// CityWalk, without a break unless told.
std::vector<data> Walk(size_t n, size_t brk = SIZE_MAX, uint32_t seed = 7) {
  return CityWalk(n, seed, brk);
}

// ---- Command line ------------------------------------------------------------

using TrackCommandLineTest = ProgramTest;

// A wrong format, window or boolean is a command-line error: the message,
// then the usage text (checked in conv_common_test.cc) that -h prints.
TEST_F(TrackCommandLineTest, OptionErrorsPrintUsageAndCreateNothing) {
  const std::string usage = Run(kTrack, {"-h"}).err;
  ASSERT_TRUE(usage.starts_with("Usage: " + kTrack + " ")) << usage;
  const std::string dump = DumpText(EncodeRecords(Walk(8)));
  WriteFile(dir_ / "in.dump", dump);
  struct Case {
    std::vector<std::string> args;
    std::string message;  // the line before the usage text, if any
  };
  const std::string invalid = "\" for flag -f: use gpx, geojson, csv, svg, kml or html\n";
  auto time = [](const std::string& flag) {
    return "\" for flag -" + flag + ": use a time like 2024-07-11T00:00:00+02:00\n";
  };
  const Case cases[] = {
      {{"-f", "csv", "-h", "in.dump"}, ""},
      {{"-f", "svg"}, ""},
      {{"-f", "xml", "in.dump"}, "invalid value \"xml" + invalid},
      {{"-f", "xml"}, "invalid value \"xml" + invalid},
      {{"-f", "GPX", "in.dump"}, "invalid value \"GPX" + invalid},
      {{"-f=", "in.dump"}, "invalid value \"" + invalid},
      {{"-f", "csv", "--f=kmz", "in.dump"}, "invalid value \"kmz" + invalid},
      {{"---f", "csv", "in.dump"}, "bad flag syntax: ---f\n"},
      {{"-f"}, "flag needs an argument: -f\n"},
      {{"-from", "2024-07-11", "in.dump"}, "invalid value \"2024-07-11" + time("from")},
      {{"-from", "2024-07-11T00:00:00", "in.dump"},
       "invalid value \"2024-07-11T00:00:00" + time("from")},
      {{"-to", "2024-02-30T00:00:00Z", "in.dump"},
       "invalid value \"2024-02-30T00:00:00Z" + time("to")},
      {{"-to=2024-07-11T24:00:00Z", "in.dump"},
       "invalid value \"2024-07-11T24:00:00Z" + time("to")},
      {{"-to", "2024-07-11T00:00:00+2:00", "in.dump"},
       "invalid value \"2024-07-11T00:00:00+2:00" + time("to")},
      {{"-from", "2024-07-11T00:00:00.Z", "in.dump"},
       "invalid value \"2024-07-11T00:00:00.Z" + time("from")},
      {{"-from", "2024-07-11T02:00:00+02:00", "-to", "2024-07-11T00:00:00Z", "in.dump"},
       "invalid value \"2024-07-11T00:00:00Z\" for flag -to: not later than -from\n"},
      {{"-from", "2024-07-11T00:00:00.0001Z", "-to", "2024-07-11T00:00:00.001Z",
        "in.dump"},
       "invalid value \"2024-07-11T00:00:00.001Z\" for flag -to: not later than -from\n"},
      {{"-drop-glitches=yes", "in.dump"},
       "invalid boolean value \"yes\" for -drop-glitches: parse error\n"},
      {{"-to"}, "flag needs an argument: -to\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("conv-track" + Shown(c.args));
    const RunResult r = Run(kTrack, c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, c.message + usage);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Files(), std::set<std::string>{"in.dump"});
  }
  EXPECT_EQ(ReadFile(dir_ / "in.dump"), dump);
}

// The kind of export a text is, by its first bytes.
std::string KindOf(const std::string& text) {
  if (text.starts_with("<?xml") && text.find("\n<gpx ") != std::string::npos) {
    return "gpx";
  }
  if (text.starts_with("<?xml") && text.find("\n<svg ") != std::string::npos) {
    return "svg";
  }
  if (text.starts_with("<?xml") && text.find("\n<kml ") != std::string::npos) {
    return "kml";
  }
  if (text.starts_with("<!DOCTYPE html>")) return "html";
  if (text.starts_with("{\"type\":\"FeatureCollection\"")) return "geojson";
  if (text.starts_with("time_utc,time_local,latitude,longitude\r\n")) return "csv";
  return "unknown: " + text.substr(0, 40);
}

TEST_F(TrackCommandLineTest, OutputNamesAndFormats) {
  struct Case {
    std::vector<std::string> args;
    std::string dump;    // created before the run
    std::string output;  // the file that must receive the export
    std::string kind;
  };
  const Case cases[] = {
      {{"in.dump"}, "in.dump", "in.dump.gpx", "gpx"},
      {{"-f", "gpx", "in.dump"}, "in.dump", "in.dump.gpx", "gpx"},
      {{"-f", "geojson", "in.dump"}, "in.dump", "in.dump.geojson", "geojson"},
      {{"-f", "csv", "in.dump"}, "in.dump", "in.dump.csv", "csv"},
      {{"-f", "kml", "in.dump"}, "in.dump", "in.dump.kml", "kml"},
      {{"-f", "html", "in.dump"}, "in.dump", "in.dump.html", "html"},
      {{"--f=svg", "in.dump"}, "in.dump", "in.dump.svg", "svg"},
      {{"-f", "csv", "-f", "svg", "in.dump"}, "in.dump", "in.dump.svg", "svg"},
      {{"-o", "out.txt", "-f", "csv", "in.dump"}, "in.dump", "out.txt", "csv"},
      {{"-f", "geojson", "--o=t.json", "in.dump"}, "in.dump", "t.json", "geojson"},
      {{"-o=", "-f", "svg", "in.dump"}, "in.dump", "in.dump.svg", "svg"},
      {{"in.dump", "-f", "csv"}, "in.dump", "in.dump.gpx", "gpx"},
      {{"-f", "csv", "--", "-weird"}, "-weird", "-weird.csv", "csv"},
      {{"-f", "geojson", "sub/a.txt"}, "sub/a.txt", "sub/a.txt.geojson", "geojson"},
  };
  const std::string dump = DumpText(EncodeRecords(Walk(8)));
  for (const Case& c : cases) {
    SCOPED_TRACE("conv-track" + Shown(c.args));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "sub");
    WriteFile(dir_ / c.dump, dump);
    const RunResult r = Run(kTrack, c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(KindOf(ReadFile(dir_ / c.output)), c.kind);
    std::set<std::string> want = {"sub"};
    want.insert(fs::path(c.dump).begin()->string());
    want.insert(fs::path(c.output).begin()->string());
    EXPECT_EQ(Files(), want);
  }
}

// ---- Exports read by real clients -------------------------------------------

// A point of a dump as conv lists it: its record's index and the fields of
// its listing lines in UTC and in local time.
struct ListedPoint {
  size_t record;
  std::string utc;    // "2017-07-14T21:59:00.120Z"
  std::string local;  // "2017-07-14 23:59:00.120"
  std::string lat, lon;
};

// A dump of the client tests.
struct ClientDump {
  std::string name;  // the file in the test's directory
  // The records with which a segment after the first begins.
  std::vector<size_t> segment_starts;
  Messages log;  // conv-track's warnings
};

const char kZone[] = "Europe/Berlin";

class TrackClientsTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    fs::copy_file(kTestdata / "sample.dump", dir_ / "sample.dump");
    std::istringstream in(ReadFile(kTestdata / "sample.stderr"));
    Messages sample_log;
    for (std::string line; std::getline(in, line);) sample_log.push_back(line);
    ASSERT_EQ(sample_log.size(), 2u);

    // Two segments, the first long enough for GeoJSON to keep its
    // coordinates aside before the second one starts, and two records whose
    // positions are out of range.
    std::vector<data> walk = Walk(40000, 30000);
    walk[12345].Latitude = 950000;
    walk[12345].Longitude = 1512345;
    walk[23456].Latitude = -337000;
    walk[23456].Longitude = -1800001;
    WriteDump(dir_ / "walk.dump", walk);
    // One long segment.
    WriteDump(dir_ / "line.dump", Walk(30000, SIZE_MAX, 11));
    WriteFile(dir_ / "empty.dump", "");

    dumps_ = {
        {"sample.dump", {}, sample_log},
        {"walk.dump",
         {30000},
         {"Position out of range in record 12345: 95.0000, 151.2345",
          "Position out of range in record 23456: -33.7000, -180.0001"}},
        {"line.dump", {}, {}},
        {"empty.dump", {}, {}},
    };
  }

  const ClientDump& Dump(const std::string& name) const {
    for (const ClientDump& d : dumps_) {
      if (d.name == name) return d;
    }
    ADD_FAILURE() << "no dump " << name;
    return dumps_[0];
  }

  // Exports dump in format with conv-track (local time in kZone), checks
  // that it succeeds with the dump's warnings, and returns the export's name.
  std::string Export(const ClientDump& dump, const std::string& format) const {
    const std::string output = dump.name + "." + format;
    const RunResult r =
        Run(kTrack, {"-f", format, "-o", output, dump.name}, {.tz = kZone});
    EXPECT_EQ(r.status, 0) << dump.name << " as " << format << "\n" << r.err;
    EXPECT_EQ(r.log, dump.log) << dump.name << " as " << format;
    EXPECT_EQ(r.out, "");
    return output;
  }

  // The points of dump, from conv's listings of it in UTC and in kZone:
  // every record whose position is within range.
  std::vector<ListedPoint> Points(const ClientDump& dump) const {
    std::vector<ListedPoint> points;
    std::vector<std::string> listings;
    for (const char* tz : {"UTC", kZone}) {
      const std::string out = dump.name + "." + tz[0] + ".out";
      const RunResult r = Run(kConv, {"-o", out, dump.name}, {.tz = tz});
      EXPECT_EQ(r.status, 0) << r.err;
      listings.push_back(ReadFile(dir_ / out));
    }
    std::istringstream utc(listings[0]), local(listings[1]);
    std::string u, l;
    for (size_t record = 0; std::getline(utc, u) && std::getline(local, l);
         ++record) {
      // "YYYY-MM-DD hh:mm:ss.mmm, LAT, LON"
      const size_t comma = l.find(", ", 25);
      ListedPoint p{record, u.substr(0, 23) + "Z", l.substr(0, 23),
                    l.substr(25, comma - 25), l.substr(comma + 2)};
      p.utc[10] = 'T';
      if (std::abs(std::stod(p.lat)) <= 90 && std::abs(std::stod(p.lon)) <= 180) {
        points.push_back(p);
      }
    }
    return points;
  }

  // The number of the segment that the point of record belongs to, from 0.
  static size_t SegmentOf(const ClientDump& dump, size_t record) {
    return std::count_if(dump.segment_starts.begin(), dump.segment_starts.end(),
                         [&](size_t s) { return s <= record; });
  }

  std::vector<ClientDump> dumps_;
};

#define REQUIRE_PILLOW() \
  if (!HasPillow()) GTEST_SKIP() << kPython << " has no Pillow (python3-pil)"

// The positions of points.
std::vector<std::pair<double, double>> Positions(const std::vector<ListedPoint>& points) {
  std::vector<std::pair<double, double>> v;
  for (const ListedPoint& p : points) v.emplace_back(std::stod(p.lat), std::stod(p.lon));
  return v;
}

TEST_F(TrackClientsTest, OgrinfoOpensGpxAndGeoJson) {
  REQUIRE_TOOL("ogrinfo");
  struct Case {
    const char* dump;
    const char* geometry;  // of the GeoJSON feature; "" for none
  };
  const Case cases[] = {
      {"sample.dump", "Line String"},
      {"walk.dump", "Multi Line String"},
      {"line.dump", "Line String"},
      {"empty.dump", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dump);
    const ClientDump& dump = Dump(c.dump);
    const std::vector<ListedPoint> points = Points(dump);
    const std::string count = "Feature Count: " + std::to_string(points.size()) + "\n";

    RunResult r = RunClient("ogrinfo", {"-ro", "-al", "-so", Export(dump, "gpx")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string track_points = OgrLayer(r.out, "track_points");
    EXPECT_NE(track_points.find(count), std::string::npos) << r.out;
    const std::string tracks = OgrLayer(r.out, "tracks");
    EXPECT_NE(tracks.find("Geometry: Multi Line String\n"), std::string::npos) << r.out;
    EXPECT_NE(tracks.find("Feature Count: 1\n"), std::string::npos) << r.out;
    if (!points.empty()) {
      EXPECT_NE(track_points.find(OgrExtent(Positions(points))), std::string::npos) << r.out;
    }

    r = RunClient("ogrinfo", {"-ro", "-al", "-so", Export(dump, "geojson")});
    ASSERT_EQ(r.status, 0) << r.err;
    if (points.empty()) {
      EXPECT_NE(r.out.find("Feature Count: 0\n"), std::string::npos) << r.out;
      continue;
    }
    EXPECT_NE(r.out.find("Geometry: " + std::string(c.geometry) + "\n"),
              std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Feature Count: 1\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(OgrExtent(Positions(points))), std::string::npos) << r.out;
  }
}

// A ferry across 180 degrees: GDAL reads a MultiLineString of two lines,
// one on each side of the meridian, that meet at the crossing, and all the
// ferry's fixes besides the crossing's two.
TEST_F(TrackClientsTest, OgrinfoReadsAFerryCutAt180) {
  REQUIRE_TOOL("ogrinfo");
  const std::vector<data> ferry = test::Ferry().records;
  WriteDump(dir_ / "ferry.dump", ferry);
  const RunResult e = Run(kTrack, {"-f", "geojson", "-o", "ferry.geojson", "ferry.dump"});
  ASSERT_EQ(e.status, 0) << e.err;
  const RunResult r = RunClient("ogrinfo", {"-ro", "-al", "ferry.geojson"});
  ASSERT_EQ(r.status, 0) << r.err;
  const size_t at = r.out.find("MULTILINESTRING ((");
  ASSERT_NE(at, std::string::npos) << r.out.substr(0, 2000);
  std::vector<std::vector<std::pair<double, double>>> lines(1);
  std::istringstream wkt(r.out.substr(at + 18, r.out.find(")))", at) - at - 18));
  for (std::string pos; std::getline(wkt, pos, ',');) {
    if (pos.starts_with("(")) {
      lines.emplace_back();
      pos = pos.substr(1);
    }
    if (pos.ends_with(")")) pos.pop_back();
    double lon = 0, lat = 0;
    ASSERT_EQ(std::sscanf(pos.c_str(), "%lf %lf", &lon, &lat), 2) << pos;
    lines.back().emplace_back(lon, lat);
  }
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].size() + lines[1].size(), ferry.size() + 2);
  for (const auto& [lon, lat] : lines[0]) EXPECT_GT(lon, 179.5);
  for (const auto& [lon, lat] : lines[1]) EXPECT_LT(lon, -179.5);
  EXPECT_EQ(lines[0].back().first, 180);
  EXPECT_EQ(lines[1].front().first, -180);
  EXPECT_EQ(lines[0].back().second, lines[1].front().second);
}

TEST_F(TrackClientsTest, XmllintAcceptsGpxAndSvg) {
  REQUIRE_TOOL("xmllint");
  for (const ClientDump& dump : dumps_) {
    for (const char* format : {"gpx", "svg"}) {
      SCOPED_TRACE(dump.name + " as " + format);
      const RunResult r = RunClient("xmllint", {"--noout", Export(dump, format)});
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.err, "");
    }
  }
}

// Checks the nesting of a GeoJSON export and prints each position as
// "LINE|TIME|LAT|LON", or "empty" for no feature.
constexpr char kGeoJsonPoints[] = R"(
import json, sys
doc = json.load(open(sys.argv[1], encoding='utf-8'))
assert doc['type'] == 'FeatureCollection'
if not doc['features']:
    print('empty')
    sys.exit(0)
assert len(doc['features']) == 1
f = doc['features'][0]
assert f['type'] == 'Feature'
g, times = f['geometry'], f['properties']['coordTimes']
assert g['type'] == ('LineString' if sys.argv[2] == '1' else 'MultiLineString')
lines = [g['coordinates']] if g['type'] == 'LineString' else g['coordinates']
times = [times] if g['type'] == 'LineString' else times
assert len(lines) == len(times) == int(sys.argv[2])
for n, (line, ts) in enumerate(zip(lines, times)):
    assert len(line) == len(ts) >= 2
    for (lon, lat), t in zip(line, ts):
        print('%d|%s|%.4f|%.4f' % (n, t, lat, lon))
)";

TEST_F(TrackClientsTest, PythonReadsGeoJsonWithTimesNestedLikeTheCoordinates) {
  REQUIRE_TOOL(kPython);
  for (const ClientDump& dump : dumps_) {
    SCOPED_TRACE(dump.name);
    const std::vector<ListedPoint> points = Points(dump);
    std::string want = points.empty() ? "empty\n" : "";
    for (const ListedPoint& p : points) {
      want += std::to_string(SegmentOf(dump, p.record)) + "|" + p.utc + "|" +
              p.lat + "|" + p.lon + "\n";
    }
    const RunResult r = RunClient(
        kPython, {"-c", kGeoJsonPoints, Export(dump, "geojson"),
                    std::to_string(dump.segment_starts.size() + 1)});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == want) << r.out.substr(0, 300) << "\n---\n"
                               << want.substr(0, 300);
  }
}

// Checks that every line of a CSV file ends with CRLF and prints its rows,
// fields joined by '|'.
constexpr char kCsvRows[] = R"(
import csv, sys
raw = open(sys.argv[1], 'rb').read()
assert raw.endswith(b'\r\n') and raw.count(b'\n') == raw.count(b'\r\n')
with open(sys.argv[1], newline='', encoding='utf-8') as f:
    for row in csv.reader(f, strict=True):
        print('|'.join(row))
)";

// The CSV holds what conv lists, both in UTC and in local time.
TEST_F(TrackClientsTest, PythonReadsTheCsvAsConvListsTheDump) {
  REQUIRE_TOOL(kPython);
  for (const ClientDump& dump : dumps_) {
    SCOPED_TRACE(dump.name);
    std::string want = "time_utc|time_local|latitude|longitude\n";
    for (const ListedPoint& p : Points(dump)) {
      want += p.utc + "|" + p.local + "|" + p.lat + "|" + p.lon + "\n";
    }
    const RunResult r = RunClient(kPython, {"-c", kCsvRows, Export(dump, "csv")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == want) << r.out.substr(0, 300) << "\n---\n"
                               << want.substr(0, 300);
  }
}

// Reads a PNG with Pillow and prints its size and the number of strongly
// coloured pixels above row argv[2] (the track's, not the page's greys),
// then for each x,y argument after that whether the pixel there is
// coloured.
constexpr char kColouredPixels[] = R"(
import sys
from PIL import Image, ImageChops
r, g, b = Image.open(sys.argv[1]).convert('RGB').split()
spread = ImageChops.subtract(ImageChops.lighter(ImageChops.lighter(r, g), b),
                             ImageChops.darker(ImageChops.darker(r, g), b))
coloured = spread.point(lambda v: 255 if v > 60 else 0)
w, h = coloured.size
count = coloured.crop((0, 0, w, min(h, int(sys.argv[2])))).histogram()[255]
print(w, h, count, *(int(coloured.getpixel((round(float(x)), round(float(y)))) > 0)
                     for x, y in (a.split(',') for a in sys.argv[3:])))
)";

// The page's size, the coloured pixels of its map area (the 800 rows above
// the caption), then whether each of points is coloured.
constexpr int kMapRows = 800;

class TrackPictureTest : public TrackClientsTest {
 protected:
  // Whether kPython has Pillow.
  bool HasPillow() const {
    static const bool has =
        Installed(kPython) && RunClient(kPython, {"-c", "import PIL"}).status == 0;
    return has;
  }

  std::vector<int> Pixels(const std::string& svg,
                          const std::vector<std::string>& points = {}) const {
    const std::string png = svg + ".png";
    RunResult r = RunClient("rsvg-convert", {"-o", png, svg});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> args = {"-c", kColouredPixels, png,
                                     std::to_string(kMapRows)};
    args.insert(args.end(), points.begin(), points.end());
    r = RunClient(kPython, args);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<int> v;
    std::istringstream in(r.out);
    for (int n; in >> n;) v.push_back(n);
    return v;
  }
};

TEST_F(TrackPictureTest, RsvgRendersTheTrack) {
  REQUIRE_TOOL("rsvg-convert");
  REQUIRE_PILLOW();
  // Coloured pixels: lines of the track, not an empty or a filled map.
  struct Case {
    const char* dump;
    int least;
    int most;
  };
  const Case cases[] = {
      {"sample.dump", 2000, 100000},
      {"walk.dump", 5000, 100000},
      {"empty.dump", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dump);
    const std::vector<int> v = Pixels(Export(Dump(c.dump), "svg"));
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[0], 1000);  // the page
    EXPECT_EQ(v[1], 910);
    EXPECT_GE(v[2], c.least);
    EXPECT_LE(v[2], c.most);
  }
}

TEST_F(TrackPictureTest, CaptionCountsThePoints) {
  struct Case {
    const char* dump;
    const char* caption;
  };
  const Case cases[] = {
      {"sample.dump", ">132 points, "},
      {"walk.dump", ">39,998 points, "},
      {"empty.dump", ">0 points<"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dump);
    const std::string svg = ReadFile(dir_ / Export(Dump(c.dump), "svg"));
    EXPECT_NE(svg.find(c.caption), std::string::npos);
  }
}

// A window of the glitchy ride, given with offsets: the caption counts its
// points without the glitches, says how many were left out and which
// window was taken, and nothing of it is a warning.
TEST_F(TrackPictureTest, CaptionOfAWindowWithGlitches) {
  const test::Fixture ride = test::GlitchyRide();
  WriteDump(dir_ / "ride.dump", ride.records);
  // From record 1000 up to record 2600: 2024-07-01 07:16:40 and 07:43:20.
  ASSERT_EQ(ride.records[1000].Time, 1719818200u);
  ASSERT_EQ(ride.records[2600].Time, 1719819800u);
  const RunResult r = Run(kTrack, {"-f", "svg", "-from", "2024-07-01T09:16:40+02:00",
                                   "-to=2024-07-01T07:43:20Z", "-o", "ride.svg",
                                   "ride.dump"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The dump's own warning alone: its last line is short.
  ASSERT_EQ(r.log.size(), 1u) << r.err;
  EXPECT_TRUE(r.log[0].starts_with("Length not matched 64 ")) << r.log[0];
  // 1600 records less the clock a day ahead, outside, and 4 glitches.
  const std::string svg = ReadFile(dir_ / "ride.svg");
  EXPECT_TRUE(std::regex_search(
      svg, std::regex(">1,595 points, [0-9]\\.[0-9]{2} km, 4 glitches left out</text>")))
      << svg.substr(svg.size() - 1200);
  EXPECT_NE(svg.find(">Records from 2024-07-01T07:16:40.000Z up to "
                     "2024-07-01T07:43:20.000Z</text>"),
            std::string::npos);
}

// ---- Geography ----------------------------------------------------------------

// The formats that draw the track on the geography, from conv-track's table.
std::vector<std::string> Pictures() {
  std::vector<std::string> names;
  for (const TrackFormat& f : TrackFormats()) {
    if (f.picture) names.emplace_back(f.name);
  }
  return names;
}

using TrackGeographyTest = ProgramTest;

// The realistic walk in Vienna, drawn on its land, named by its city, with
// the data's credit; in the report, the geography's layers and the name.
TEST_F(TrackGeographyTest, TheWalkIsInVienna) {
  WriteDump(dir_ / "walk.dump", test::CityWalk().records);
  for (const std::string& format : Pictures()) {
    SCOPED_TRACE(format);
    const RunResult r = Run(kTrack, {"-f", format, "-o", "walk." + format, "walk.dump"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const std::string& line : r.log) {
      EXPECT_EQ(line.find("geography"), std::string::npos) << line;
    }
  }
  const std::string svg = ReadFile(dir_ / "walk.svg");
  EXPECT_NE(svg.find("fill-rule=\"evenodd\""), std::string::npos);  // the land
  EXPECT_NE(svg.find(">Near Vienna, AT</text>"), std::string::npos);
  EXPECT_NE(svg.find("<desc>Map data: "), std::string::npos);
  EXPECT_NE(svg.find("GeoNames"), std::string::npos);
  const std::string html = ReadFile(dir_ / "walk.html");
  EXPECT_NE(html.find("\"near\":{\"start\":[\"Vienna\",\"AT\"],\"end\":[\"Vienna\",\"AT\"]"),
            std::string::npos);
  EXPECT_NE(html.find("\"layers\":[{\"scale\":10,"), std::string::npos);
  EXPECT_NE(html.find("\"tiles\":null"), std::string::npos);
}

// conv-track beside a damaged geography file (cut short, random bytes,
// another version): a message, then the picture and the report without
// geography, status 0. (Under the sanitizers, the whole-program tests run
// the sanitized program: no read out of bounds either.)
TEST_F(TrackGeographyTest, ADamagedFileIsReportedAndDrawnWithout) {
  const fs::path bin = dir_ / "bin";
  fs::create_directory(bin);
  fs::copy_file(kTrack, bin / "conv-track");
  const std::string good = ReadFile(fs::path(kTrack).parent_path() / "geography.dat");
  ASSERT_GT(good.size(), 1000u);
  std::string random(4096, '\0');
  std::mt19937 rng(3);
  for (char& c : random) c = static_cast<char>(rng());
  std::string version = good;
  version[8] = 2;
  WriteDump(dir_ / "walk.dump", test::CityWalk().records);
  const struct {
    const char* what;
    std::string bytes;
    const char* reason;
  } cases[] = {
      {"cut short", good.substr(0, good.size() / 2), "truncated"},
      {"random bytes", random, ""},
      {"another version", version, "version"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(bin / "geography.dat", c.bytes);
    for (const std::string& format : Pictures()) {
      SCOPED_TRACE(format);
      const std::string out = "walk." + format;
      const RunResult r = Run((bin / "conv-track").string(), {"-f", format, "-o", out,
                                                               "walk.dump"});
      ASSERT_EQ(r.status, 0) << r.err;
      ASSERT_EQ(r.log.size(), 2u) << r.err;  // and the walk's short last line
      EXPECT_TRUE(r.log[0].starts_with("geography " + (bin / "geography.dat").string() +
                                       ": "))
          << r.log[0];
      EXPECT_NE(r.log[0].find(c.reason), std::string::npos) << r.log[0];
      EXPECT_TRUE(r.log[0].ends_with(": drawing without geography")) << r.log[0];
      const std::string text = ReadFile(dir_ / out);
      EXPECT_EQ(text.find("fill-rule=\"evenodd\""), std::string::npos);
      EXPECT_EQ(text.find("Near Vienna"), std::string::npos);
      if (std::string(format) == "html") {
        EXPECT_NE(text.find("\"geography\":null"), std::string::npos);
      }
    }
  }
  // Data exports do not look for it.
  const RunResult r =
      Run((bin / "conv-track").string(), {"-f", "gpx", "-o", "walk.gpx", "walk.dump"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.log.size(), 1u) << r.err;
}

// -tiles: an address is a usage error unless an http or https address with
// {z}, {x} and {y} (command_line_test.cc has the hosts and ports); with
// one, the report's data has it and its policy lets images come from that
// origin alone.
TEST_F(TrackGeographyTest, TilesForThoseOnline) {
  WriteDump(dir_ / "walk.dump", test::CityWalk().records);
  const std::string usage = Run(kTrack, {"-h"}).err;
  const std::string hint = "\" for flag -tiles: use an http or https address with {z}, "
                           "{x} and {y}, or an MBTiles file\n";
  for (const char* bad :
       {"ftp://tile.example.org/{z}/{x}/{y}.png", "https://tile.example.org/{z}/{x}.png",
        "https://tile.example.org/{z}/{x}/{y}.png\"", "https://tile.example.org",
        "https://tile example.org/{z}/{x}/{y}.png", "https://'/{z}/{x}/{y}",
        "https://tile.example.org/{z}/{x}/{y}/{s}.png",
        "https://tile.example.org/{z}/{x}/{y}<script>"}) {
    SCOPED_TRACE(bad);
    const RunResult r = Run(kTrack, {"-f", "html", "-tiles", bad, "walk.dump"});
    EXPECT_EQ(r.status, 2);
    // Shown as the warnings quote dump lines: a quote with a backslash.
    std::string shown;
    for (const char* c = bad; *c != '\0'; ++c) {
      if (*c == '"') shown += '\\';
      shown += *c;
    }
    EXPECT_EQ(r.err, "invalid value \"" + shown + hint + usage);
    EXPECT_FALSE(fs::exists(dir_ / "walk.dump.html"));
  }
  // Too long a credit, too: status 2, the value not shown.
  const RunResult long_credit = Run(kTrack, {"-f", "html", "-tiles-credit",
                                             std::string(1001, 'c'), "walk.dump"});
  EXPECT_EQ(long_credit.status, 2);
  EXPECT_EQ(long_credit.err,
            "invalid value for flag -tiles-credit: 1,001 characters, at most 1,000\n" + usage);
  const RunResult r = Run(kTrack, {"-f", "html", "-tiles",
                                   "https://tile.example.org:8443/maps/{z}/{x}/{y}.png?k=1",
                                   "-tiles-credit", "© Example <maps>", "walk.dump"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string html = ReadFile(dir_ / "walk.dump.html");
  EXPECT_NE(html.find("img-src data: https://tile.example.org:8443\">"), std::string::npos);
  EXPECT_NE(html.find("\"tiles\":{\"url\":\"https://tile.example.org:8443/maps/{z}/{x}/"
                      "{y}.png?k=1\",\"credit\":\"© Example \\u003cmaps\\u003e\"}"),
            std::string::npos);
}

// -tiles with a file: one that cannot be used stops the report before
// anything is read or written (status 1); one whose tiles lie elsewhere,
// or would take more than the page's bound, gives the page what fits and
// says what it left out (status 0); the other formats do not look at it.
TEST_F(TrackGeographyTest, TilesFromAFile) {
  const std::vector<data> walk = test::CityWalk().records;
  WriteDump(dir_ / "walk.dump", walk);
  WriteFile(dir_ / "walk.dump.html", "kept");
  WriteFile(dir_ / "text.mbtiles", "name,value\n");
  const struct {
    const char* file;
    std::string message;
  } refused[] = {
      {"none.mbtiles", "tiles none.mbtiles: no such file or directory"},
      {"text.mbtiles", "tiles text.mbtiles: not an MBTiles file: not an SQLite database"},
  };
  for (const auto& c : refused) {
    const RunResult r = Run(kTrack, {"-f", "html", "-tiles", c.file, "walk.dump"});
    EXPECT_EQ(r.status, 1);
    ASSERT_EQ(r.log.size(), 1u) << r.err;
    EXPECT_EQ(r.log[0], c.message);
    EXPECT_EQ(ReadFile(dir_ / "walk.dump.html"), "kept");
  }
  EXPECT_EQ(Run(kTrack, {"-f", "svg", "-tiles", "none.mbtiles", "walk.dump"}).status, 0);

  // Tiles of Paris, and large tiles of the walk's streets.
  const std::string tiles = std::string(CONV_TESTS_DIR) + "/marker_tiles.py";
  RunResult made = RunClient("/usr/bin/python3",
                             {tiles, (dir_ / "paris.mbtiles").string(), "--marker", "48.85",
                              "2.35", "--box", "48.84", "2.34", "48.86", "2.36", "--zooms", "14",
                              "15", "--plain"});
  ASSERT_EQ(made.status, 0) << made.err;
  made = RunClient("/usr/bin/python3",
                   {tiles, (dir_ / "big.mbtiles").string(), "--marker", "48.208", "16.37",
                    "--box", "48.2017", "16.3614", "48.2136", "16.3770", "--zooms", "14", "17",
                    "--plain", "--pad", "150000"});
  ASSERT_EQ(made.status, 0) << made.err;
  RunResult r = Run(kTrack, {"-f", "html", "-tiles", "paris.mbtiles", "-o", "paris.html",
                             "walk.dump"});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.log.size(), 2u) << r.err;  // and the walk's short last line
  EXPECT_EQ(r.log[1], "tiles paris.mbtiles: no tile covers the track");
  EXPECT_NE(ReadFile(dir_ / "paris.html").find("\"list\":[],\"leftOut\":null}"),
            std::string::npos);

  r = Run(kTrack, {"-f", "html", "-o", "plain.html", "walk.dump"});
  ASSERT_EQ(r.status, 0) << r.err;
  r = Run(kTrack, {"-f", "html", "-tiles", "big.mbtiles", "-o", "big.html", "walk.dump"});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.log.size(), 2u) << r.err;
  EXPECT_TRUE(std::regex_match(r.log[1], std::regex("tiles big.mbtiles: zooms? 1[5-7]( to 17)? "
                                                    "left out: the page holds at most 8 MiB "
                                                    "of tiles")))
      << r.log[1];
  const std::string big = ReadFile(dir_ / "big.html");
  EXPECT_NE(big.find(",\"why\":\"bound\"}}"), std::string::npos);
  EXPECT_LE(fs::file_size(dir_ / "big.html"), fs::file_size(dir_ / "plain.html") + (8 << 20));
  EXPECT_GT(fs::file_size(dir_ / "big.html"), fs::file_size(dir_ / "plain.html") + (1 << 20));
}

// Points that are segments of their own are dots in the picture.
TEST_F(TrackPictureTest, SegmentsOfOnePointAreDots) {
  REQUIRE_TOOL("rsvg-convert");
  REQUIRE_PILLOW();
  // Eight records, a dump line, each a quarter of an hour after the last.
  std::vector<data> records;
  for (uint32_t i = 0; i < 8; ++i) {
    records.push_back(data{1000000000 + 900 * i, 0,
                           static_cast<int32_t>(10000 + 700 * (i % 3)),
                           static_cast<int32_t>(10000 + 400 * i), 0});
  }
  WriteDump(dir_ / "dots.dump", records);
  const std::string name = Export({"dots.dump", {1, 2, 3, 4, 5, 6, 7}, {}}, "svg");
  const std::string svg = ReadFile(dir_ / name);
  std::vector<std::string> dots;
  const std::regex dot("M([0-9.]+,[0-9.]+) \\1");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), dot);
       it != std::sregex_iterator(); ++it) {
    dots.push_back((*it)[1]);
  }
  ASSERT_EQ(dots.size(), 8u) << svg;
  const std::vector<int> v = Pixels(name, dots);
  ASSERT_EQ(v.size(), 11u);
  EXPECT_EQ(std::vector<int>(v.begin() + 3, v.end()), std::vector<int>(8, 1));
}

// Millions of points give a picture of a bounded size that still shows the
// track.
TEST_F(TrackPictureTest, ALargeDumpGivesABoundedPicture) {
  constexpr size_t kRecords = 3000000;
  constexpr uintmax_t kMostBytes = 3 << 20;
  WriteDump(dir_ / "large.dump", Walk(kRecords, kRecords / 3, 3));
  const std::string name = Export({"large.dump", {kRecords / 3}, {}}, "svg");
  EXPECT_LT(fs::file_size(dir_ / name), kMostBytes);
  EXPECT_NE(ReadFile(dir_ / name).find(">3,000,000 points, "), std::string::npos);
  REQUIRE_TOOL("rsvg-convert");
  REQUIRE_PILLOW();
  const std::vector<int> v = Pixels(name);
  ASSERT_EQ(v.size(), 3u);
  EXPECT_GT(v[2], 5000);
}

}  // namespace
}  // namespace conv
