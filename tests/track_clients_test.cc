// The exports read by real clients: xmllint checks the GPX and SVG, GDAL's
// ogrinfo opens the GPX and the GeoJSON, Python's json and csv modules read
// them back, and rsvg-convert renders the SVG. A test whose client is not
// installed is skipped (tools/install-deps.sh installs them all).

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "track_svg.h"
#include "track_test_util.h"
#include "zone.h"

namespace conv {
namespace {

namespace fs = std::filesystem;

// Walks PATH the way a shell does, taking the text between colons and testing for an executable
// file of that name there. With "/usr/bin:/bin" the first colon is at 8, so the next entry starts
// at 9; no colon follows, so the entry ends at 13, the string's length, and at becomes 14, which
// ends the loop.
bool Installed(const std::string& tool) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (size_t at = 0; at <= dirs.size();) {
    size_t colon = dirs.find(':', at);
    if (colon == std::string::npos) colon = dirs.size();
    const std::string file = dirs.substr(at, colon - at) + "/" + tool;
    if (access(file.c_str(), X_OK) == 0) return true;
    at = colon + 1;
  }
  return false;
}

// A macro and not a function, because GTEST_SKIP() returns from the function it stands in: it has
// to be expanded in the test body itself for the test to stop there.
#define REQUIRE_TOOL(tool) \
  if (!Installed(tool)) GTEST_SKIP() << tool << " is not installed"

// Runs a shell command; returns its exit status, with standard output and
// standard error in *output.
int Shell(const std::string& command, std::string* output) {
  // Cleared first, so a caller can pass the same string to several commands and see the output of
  // the last one alone.
  output->clear();
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) return -1;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) output->append(buf, n);
  // The pipe has been read to its end by now, so the command is not left blocked on a full pipe
  // while pclose() waits for it. A command killed by a signal has no exit status and gives -1, as
  // a failed popen() does, so comparing with 0 catches both.
  const int status = pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Shell() hands its command to sh, so a path with spaces or a $ must be quoted to stay one literal
// argument. The path itself must hold no single quote, which would end the quoting.
std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }

// Reads a PNG (8-bit RGB or RGBA, as rsvg-convert writes) and prints its
// size and the number of strongly coloured pixels above row argv[2] (the
// track's, not the page's greys), then whether the pixel at each x,y of
// the arguments after is coloured.
constexpr char kColouredPixels[] = R"(
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
assert data[:8] == b'\x89PNG\r\n\x1a\n'
pos, idat = 8, b''
while pos < len(data):
    n, kind = struct.unpack('>I4s', data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + n]
    if kind == b'IHDR':
        w, h, depth, ctype = struct.unpack('>IIBB', body[:10])
    elif kind == b'IDAT':
        idat += body
    pos += 12 + n
assert depth == 8 and ctype in (2, 6), (depth, ctype)
bpp = 3 if ctype == 2 else 4
raw, stride, prev, count = zlib.decompress(idat), w * bpp, bytearray(w * bpp), 0
rows = []
for y in range(h):
    f = raw[y * (stride + 1)]
    line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
    for i in range(stride):
        a = line[i - bpp] if i >= bpp else 0
        b = prev[i]
        c = prev[i - bpp] if i >= bpp else 0
        if f == 1: line[i] = (line[i] + a) & 255
        elif f == 2: line[i] = (line[i] + b) & 255
        elif f == 3: line[i] = (line[i] + (a + b) // 2) & 255
        elif f == 4:
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    coloured = lambda x: max(line[x * bpp:x * bpp + 3]) - min(line[x * bpp:x * bpp + 3]) > 60
    if y < int(sys.argv[2]):
        count += sum(1 for x in range(w) if coloured(x))
    rows.append([coloured(x) for x in range(w)])
    prev = line
print(w, h, count, *(int(rows[round(float(y))][round(float(x))])
                     for x, y in (a.split(',') for a in sys.argv[3:])))
)";

// Prints the geometry type of the one feature and the number of positions
// of each line, after checking that coordTimes has the same nesting.
constexpr char kGeoJsonShape[] = R"(
import json, sys
doc = json.load(open(sys.argv[1], encoding='utf-8'))
assert doc['type'] == 'FeatureCollection'
if not doc['features']:
    print('empty')
    sys.exit(0)
assert len(doc['features']) == 1
f = doc['features'][0]
g, times = f['geometry'], f['properties']['coordTimes']
lines = [g['coordinates']] if g['type'] == 'LineString' else g['coordinates']
times = [times] if g['type'] == 'LineString' else times
assert [len(l) for l in lines] == [len(t) for t in times]
for line, ts in zip(lines, times):
    for pos, t in zip(line, ts):
        assert len(pos) == 2 and -180 <= pos[0] <= 180 and -90 <= pos[1] <= 90
        assert isinstance(t, str) and t.endswith('Z') and len(t) == 24
print(g['type'], ','.join(str(len(l)) for l in lines))
)";

// Prints the rows of a CSV file, fields joined by '|', after checking that
// every line ends with CRLF.
constexpr char kCsvRows[] = R"(
import csv, sys
raw = open(sys.argv[1], 'rb').read()
assert raw.endswith(b'\r\n') and raw.count(b'\n') == raw.count(b'\r\n')
with open(sys.argv[1], newline='', encoding='utf-8') as f:
    for row in csv.reader(f, strict=True):
        print('|'.join(row))
)";

// The exports are made once for the whole suite: SetUpTestSuite() writes every input file and the
// Python scripts to a temporary directory, and each test runs a client on them and compares what
// it prints. A test may add files of its own, as the PNGs are, but should leave the shared ones
// alone, since the other tests read them too.
class TrackClientsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string base = ::testing::TempDir() + "track_clients_XXXXXX";
    // mkdtemp() replaces the six X's in place, so it needs the string's own writable buffer;
    // afterwards base holds the name of the directory made.
    ASSERT_NE(mkdtemp(base.data()), nullptr);
    dir_ = new fs::path(base);
    walk_ = new std::vector<data>(CityWalk(40000));
    for (TrackFormat f : {TrackFormat::kGpx, TrackFormat::kGeoJson,
                          TrackFormat::kCsv, TrackFormat::kSvg}) {
      Write("walk", f, *walk_);
      Write("empty", f, {});
    }
    // One segment long enough for GeoJSON to keep its coordinates aside.
    const std::vector<data> longer = CityWalk(80000);
    // These 30000 records come out as a single LineString, which the GeoJSON tests rely on, while
    // "walk" is split into two lines of 20000. Between them the two files cover both geometry
    // types.
    Write("line", TrackFormat::kGeoJson,
          std::vector<data>(longer.begin(), longer.begin() + 30000));
    // Three points, each a segment of its own.
    Write("dots", TrackFormat::kSvg,
          {Rec(1000000000, 0, 10000, 10000), Rec(1000001000, 0, 10500, 11000),
           Rec(1000002000, 0, 9000, 10200)});
    // Each stream is a temporary that is flushed and closed at the end of its statement, so the
    // scripts are complete on disk before a test runs them.
    std::ofstream(Path("shape.py")) << kGeoJsonShape;
    std::ofstream(Path("rows.py")) << kCsvRows;
    std::ofstream(Path("pixels.py")) << kColouredPixels;
  }
  static void TearDownTestSuite() {
    // The overload taking an error_code does not throw, so a file that cannot be removed does not
    // turn into a test failure.
    std::error_code ec;
    fs::remove_all(*dir_, ec);
    delete dir_;
    delete walk_;
  }

  static fs::path Path(const std::string& name) { return *dir_ / name; }
  // Write() and the tests both build names here, so the exports of one track share a base name and
  // differ in their extension.
  static fs::path Path(const std::string& name, TrackFormat f) {
    return *dir_ / (name + std::string(TrackExtension(f)));
  }

  static void Write(const std::string& name, TrackFormat f,
                    const std::vector<data>& records) {
    // An ASSERT failure below returns from this function alone; SetUpTestSuite() carries on with
    // the next file. The 40000 records of "walk" go out in batches of 4096, nine full ones and a
    // last one of 3136, so the clients read text that was joined across batch borders.
    TrackOptions o = Options(f);
    // A fixed zone keeps the local times independent of the machine's own. PythonReadsCsvBack
    // builds its expected rows with the same zone, so the two must change together.
    o.zone = LoadLocalZone("Europe/Berlin");
    const Export e = RunExport(o, records, 4096);
    ASSERT_TRUE(e.status.ok()) << e.status.message();
    std::ofstream(Path(name, f), std::ios::binary) << e.text;
  }

  // "(minlon, minlat) - (maxlon, maxlat)" as ogrinfo writes extents.
  static std::string Extent() {
    // The limits start out reversed, so that the first record sets all four.
    int32_t lat0 = INT32_MAX, lat1 = INT32_MIN, lon0 = INT32_MAX,
            lon1 = INT32_MIN;
    for (const data& d : *walk_) {
      lat0 = std::min(lat0, d.Latitude);
      lat1 = std::max(lat1, d.Latitude);
      lon0 = std::min(lon0, d.Longitude);
      lon1 = std::max(lon1, d.Longitude);
    }
    // The result is searched for as text, so order and digits must match ogrinfo's: longitude
    // before latitude, six decimals. A stored longitude of 162500 is 16.25 degrees and is written
    // 16.250000.
    char text[160];
    std::snprintf(text, sizeof text, "Extent: (%.6f, %.6f) - (%.6f, %.6f)",
                  lon0 / 1e4, lat0 / 1e4, lon1 / 1e4, lat1 / 1e4);
    return text;
  }

  // The lines of ogrinfo's summary of one layer.
  static std::string Layer(const std::string& summary,
                           const std::string& name) {
    // A GPX file opens as several layers, each with its own "Feature Count" line, so a count must
    // be looked for within its layer. The newline makes the whole name match, not just its
    // beginning. A missing layer gives "", in which the callers' searches then fail.
    const size_t at = summary.find("Layer name: " + name + "\n");
    if (at == std::string::npos) return "";
    // Starting one past at skips this layer's own heading; the last layer runs to the end of the
    // summary.
    const size_t next = summary.find("Layer name: ", at + 1);
    return summary.substr(
        at, next == std::string::npos ? std::string::npos : next - at);
  }

  // Owned by the suite: allocated in SetUpTestSuite() and deleted in TearDownTestSuite(). They are
  // static because gtest makes a new fixture object for each test.
  static fs::path* dir_;
  // The records behind the "walk" files, kept so that Extent() and the CSV test can work out what
  // the clients should report.
  static std::vector<data>* walk_;
};

fs::path* TrackClientsTest::dir_ = nullptr;
std::vector<data>* TrackClientsTest::walk_ = nullptr;

TEST_F(TrackClientsTest, XmllintAcceptsGpxAndSvg) {
  REQUIRE_TOOL("xmllint");
  for (const char* name : {"walk", "empty"}) {
    for (TrackFormat f : {TrackFormat::kGpx, TrackFormat::kSvg}) {
      std::string out;
      EXPECT_EQ(Shell("xmllint --noout " + Quote(Path(name, f)), &out), 0)
          << out;
      // With --noout xmllint prints nothing but complaints, so the empty output also rules out
      // warnings that leave the exit status at 0.
      EXPECT_EQ(out, "");
    }
  }
}

TEST_F(TrackClientsTest, GdalOpensGpx) {
  REQUIRE_TOOL("ogrinfo");
  std::string out;
  ASSERT_EQ(
      Shell("ogrinfo -ro -al -so " + Quote(Path("walk", TrackFormat::kGpx)),
            &out),
      0)
      << out;
  const std::string points = Layer(out, "track_points");
  // One track point per record: none may be dropped or doubled where batches or segments meet.
  EXPECT_NE(points.find("Feature Count: 40000\n"), std::string::npos) << out;
  EXPECT_NE(points.find(Extent()), std::string::npos) << out;
  const std::string tracks = Layer(out, "tracks");
  EXPECT_NE(tracks.find("Geometry: Multi Line String\n"), std::string::npos)
      << out;
  EXPECT_NE(tracks.find("Feature Count: 1\n"), std::string::npos) << out;

  ASSERT_EQ(
      Shell("ogrinfo -ro -al -so " + Quote(Path("empty", TrackFormat::kGpx)),
            &out),
      0)
      << out;
  EXPECT_NE(Layer(out, "track_points").find("Feature Count: 0\n"),
            std::string::npos)
      << out;
}

TEST_F(TrackClientsTest, GdalOpensGeoJson) {
  REQUIRE_TOOL("ogrinfo");
  struct Case {
    const char* name;
    const char* summary;  // lines that ogrinfo must print
  };
  // "Geometry: " is part of the text looked for, so the "Line String" case cannot be met by a
  // "Multi Line String".
  const Case cases[] = {
      {"walk", "Geometry: Multi Line String\nFeature Count: 1\n"},
      {"line", "Geometry: Line String\nFeature Count: 1\n"},
      {"empty", "Feature Count: 0\n"},
  };
  for (const Case& c : cases) {
    std::string out;
    ASSERT_EQ(Shell("ogrinfo -ro -al -so " +
                        Quote(Path(c.name, TrackFormat::kGeoJson)),
                    &out),
              0)
        << out;
    EXPECT_NE(out.find(c.summary), std::string::npos) << c.name << "\n" << out;
  }
  std::string out;
  // The exit status is not looked at here, since the loop above has already asserted it for this
  // same command.
  Shell("ogrinfo -ro -al -so " + Quote(Path("walk", TrackFormat::kGeoJson)),
        &out);
  EXPECT_NE(out.find(Extent()), std::string::npos) << out;
}

TEST_F(TrackClientsTest, PythonReadsGeoJsonWithTimesNestedAsCoordinates) {
  REQUIRE_TOOL("python3");
  // The counts prove the split as well as the total: 20000 and 20000 make up the 40000 records of
  // "walk", with no point repeated at the break.
  const std::pair<const char*, const char*> cases[] = {
      {"walk", "MultiLineString 20000,20000\n"},
      {"line", "LineString 30000\n"},
      {"empty", "empty\n"},
  };
  for (const auto& [name, shape] : cases) {
    std::string out;
    EXPECT_EQ(Shell("python3 " + Quote(Path("shape.py")) + " " +
                        Quote(Path(name, TrackFormat::kGeoJson)),
                    &out),
              0)
        << out;
    EXPECT_EQ(out, shape);
  }
}

TEST_F(TrackClientsTest, PythonReadsCsvBack) {
  REQUIRE_TOOL("python3");
  std::string out;
  ASSERT_EQ(Shell("python3 " + Quote(Path("rows.py")) + " " +
                      Quote(Path("walk", TrackFormat::kCsv)),
                  &out),
            0)
      << out.substr(0, 2000);
  // The expected values, built the plain way from the listing's reference.
  const cctz::time_zone berlin = LoadLocalZone("Europe/Berlin");
  std::string expected = "time_utc|time_local|latitude|longitude\n";
  for (const data& d : *walk_) {
    std::string utc = ReferenceLine(d, cctz::utc_time_zone());
    const std::string local = ReferenceLine(d, berlin);
    // The first 23 characters of a reference line are the time to the millisecond. For second
    // 1000000000 the UTC column becomes 2001-09-09T01:46:40.000Z, while the local one keeps its
    // space: 2001-09-09 03:46:40.000.
    utc[10] = 'T';
    // The coordinates start at offset 25; taking 26 off the size also drops the line's last
    // character.
    std::string coordinates =
        local.substr(25, local.size() - 26);  // "LAT, LON"
    // rows.py joins fields with "|", so the separator between latitude and longitude has to become
    // one too.
    coordinates.replace(coordinates.find(", "), 2, "|");
    expected += utc.substr(0, 23) + "Z|" + local.substr(0, 23) + "|" +
                coordinates + "\n";
  }
  // EXPECT_EQ would print both texts, 40000 rows each, on a mismatch; this shows the first 400
  // characters of each.
  EXPECT_TRUE(out == expected) << out.substr(0, 400) << "\n---\n"
                               << expected.substr(0, 400);

  ASSERT_EQ(Shell("python3 " + Quote(Path("rows.py")) + " " +
                      Quote(Path("empty", TrackFormat::kCsv)),
                  &out),
            0)
      << out;
  EXPECT_EQ(out, "time_utc|time_local|latitude|longitude\n");
}

// Runs pixels.py on the PNG; returns the coloured pixels of the map area and
// whether each of the points is coloured.
std::vector<int> Pixels(const fs::path& script, const fs::path& png,
                        const std::vector<std::string>& points) {
  // The map's height is the row at which the script stops counting coloured pixels. The points are
  // looked up in the whole image, whatever their row.
  std::string command = "python3 " + Quote(script) + " " + Quote(png) + " " +
                        std::to_string(kSvgMapHeight);
  for (const std::string& p : points) command += " " + p;
  std::string out;
  EXPECT_EQ(Shell(command, &out), 0) << out;
  std::vector<int> v;
  std::istringstream in(out);
  int w = 0, h = 0, n;
  in >> w >> h;
  // The size check also shows that the page was rendered at one pixel per SVG unit, which is what
  // lets coordinates from the SVG serve as pixel positions.
  EXPECT_EQ(w, kSvgWidth);
  EXPECT_EQ(h, kSvgHeight);
  while (in >> n) v.push_back(n);
  // Element 0 is the count, followed by a 0 or 1 for each point. If the script failed there may be
  // no numbers at all, so callers use at(), which throws and fails the test instead of reading
  // past the end.
  return v;
}

TEST_F(TrackClientsTest, RsvgRendersTheTrack) {
  REQUIRE_TOOL("rsvg-convert");
  REQUIRE_TOOL("python3");
  std::string out;
  for (const char* name : {"walk", "empty", "dots"}) {
    ASSERT_EQ(
        Shell("rsvg-convert -o " + Quote(Path(std::string(name) + ".png")) +
                  " " + Quote(Path(name, TrackFormat::kSvg)),
              &out),
        0)
        << out;
  }
  // The track's pixels are there, and the empty page has none.
  EXPECT_GT(Pixels(Path("pixels.py"), Path("walk.png"), {}).at(0), 5000);
  // Exactly 0 is possible because the script counts a pixel only if its colour channels differ by
  // more than 60, which greys do not.
  EXPECT_EQ(Pixels(Path("pixels.py"), Path("empty.png"), {}).at(0), 0);

  // A segment of one point is a dot.
  std::ifstream in(Path("dots", TrackFormat::kSvg));
  const std::string svg((std::istreambuf_iterator<char>(in)),
                        std::istreambuf_iterator<char>());
  std::vector<std::string> dots;
  // Matches a path that moves to a point and then names the same point again, such as "M120.5,80
  // 120.5,80"; \1 demands the repetition. The captured "x,y" is already in the form that pixels.py
  // takes as an argument.
  const std::regex dot("M([0-9.]+,[0-9.]+) \\1");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), dot);
       it != std::sregex_iterator(); ++it) {
    dots.push_back((*it)[1]);
  }
  // The three records lie 1000 seconds apart, and each must have become a dot of its own.
  ASSERT_EQ(dots.size(), 3u) << svg;
  const std::vector<int> v = Pixels(Path("pixels.py"), Path("dots.png"), dots);
  // Comparing v.at(0) with itself leaves the count open; what is tested is that three more values
  // follow and that each is 1, so every dot's centre is coloured.
  EXPECT_EQ(v, (std::vector<int>{v.at(0), 1, 1, 1}));
}

}  // namespace
}  // namespace conv
