// conv-track's HTML report as a whole: reports of the sample dump, of a
// generated walk in two segments with a gap, records out of range and bad
// lines, of a track across 180 degrees, and of a ride along the coast with
// the geography and with map tiles, each compared with the data block that
// tests/report_sample.py computes from the same points
// (tests/report_data_check.py) and opened in headless Chromium without
// network (tests/report_browser_test.py) against figures worked out here
// from the points (and, for the coast, from the world: where the land and
// the sea lie, which places are near). The two engines give the same
// bytes, with the other formats, in conv_common_test.cc.
//
// The browser is skipped only when it cannot start, and in the builds that
// leave the browser tests out (CONV_BROWSER_TESTS=OFF).

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "dump_text.h"
#include "program.h"
#include "realistic.h"
#include "record.h"

namespace conv {
namespace {

namespace fs = std::filesystem;

const fs::path kTests = CONV_TESTS_DIR;
constexpr bool kBrowser = CONV_BROWSER_TESTS;
const std::string kPython = "/usr/bin/python3";

struct Point {
  int64_t ms;
  int32_t lat, lon;  // 1/10000 degree
  uint64_t record;   // its record's index in the dump
};

// A dump's track and what the report must say of it.
struct Track {
  std::string name;  // as typed
  uint64_t bytes = 0;
  std::string zone = "UTC";
  int64_t zone_offset_s = 0;  // the whole track's, as the page names it:
  std::string zone_name = "UTC";  // the abbreviation, or "UTC+12:00" for "+12"
  uint64_t out_of_range = 0, not_matched = 0, other_length = 0;
  std::string tiles_url, tiles_credit;  // -tiles and -tiles-credit, if given
  std::string tiles_file;               // or -tiles with a file
  std::vector<Point> points;
};

// "2017-07-14 23:59:00.120" for ms at offset seconds east of UTC, as the
// page writes times: without ".000".
std::string TimeText(int64_t ms, int64_t offset_s = 0) {
  const time_t t = static_cast<time_t>((ms / 1000) + offset_s);
  struct tm tm;
  gmtime_r(&t, &tm);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::string out = text;
  if (ms % 1000) {
    std::snprintf(text, sizeof text, ".%03d", static_cast<int>(ms % 1000));
    out += text;
  }
  return out;
}

// "Sat 15 Jul 2017, 00:59 to 01:01 BST": how the report's heading starts,
// the local times of the earliest and the latest point (the day again
// where it changes) in a zone whose offset and name stay the same.
std::string HeadingText(int64_t lo, int64_t hi, int64_t offset_s, const std::string& zone) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  struct tm a, b;
  const time_t ta = static_cast<time_t>((lo / 1000) + offset_s);
  const time_t tb = static_cast<time_t>((hi / 1000) + offset_s);
  gmtime_r(&ta, &a);
  gmtime_r(&tb, &b);
  char day[32], from[16], to[16];
  std::snprintf(day, sizeof day, "%s %d %s %04d, ", kDays[a.tm_wday], a.tm_mday,
                kMonths[a.tm_mon], a.tm_year + 1900);
  std::snprintf(from, sizeof from, "%02d:%02d", a.tm_hour, a.tm_min);
  std::snprintf(to, sizeof to, "%02d:%02d", b.tm_hour, b.tm_min);
  std::string text = day + std::string(from);
  if (a.tm_yday != b.tm_yday || a.tm_year != b.tm_year) {
    std::snprintf(day, sizeof day, "%s %d %s %04d, ", kDays[b.tm_wday], b.tm_mday,
                  kMonths[b.tm_mon], b.tm_year + 1900);
    text += " to " + std::string(day) + to;
  } else if (std::string(to) != from) {
    text += " to " + std::string(to);
  }
  return text + " " + zone;
}

// "-0.0031" for -31.
std::string Degrees(int32_t v) {
  char text[32];
  std::snprintf(text, sizeof text, "%s%d.%04d", v < 0 ? "-" : "", std::abs(v / 10000),
                std::abs(v % 10000));
  return text;
}

// The great-circle distance by the haversine formula, on a sphere of
// 6371008.8 m.
double Haversine(const Point& a, const Point& b) {
  const double rad = M_PI / 180 / 10000;
  const double dlat = (b.lat - a.lat) * rad, dlon = (b.lon - a.lon) * rad;
  const double h = std::pow(std::sin(dlat / 2), 2) +
                   std::cos(a.lat * rad) * std::cos(b.lat * rad) *
                       std::pow(std::sin(dlon / 2), 2);
  return 2 * 6371008.8 * std::asin(std::min(1.0, std::sqrt(h)));
}

// Whether point i starts a segment: the first, or one whose time is before
// the time of the point before, or more than five minutes after it.
bool StartsSegment(const std::vector<Point>& p, size_t i) {
  return i == 0 || p[i].ms < p[i - 1].ms || p[i].ms - p[i - 1].ms > 300000;
}

// The track as tests/report_sample.py --points takes it.
std::string TrackJson(const Track& t) {
  std::string json = "{\"name\":\"" + t.name + "\",\"bytes\":" + std::to_string(t.bytes) +
                     ",\"zone\":\"" + t.zone + "\",\"outOfRange\":" +
                     std::to_string(t.out_of_range) +
                     ",\"linesNotMatched\":" + std::to_string(t.not_matched) +
                     ",\"lengthNotMatched\":" + std::to_string(t.other_length) +
                     (t.tiles_url.empty() ? ""
                                          : ",\"tilesUrl\":\"" + t.tiles_url +
                                                "\",\"tilesCredit\":\"" + t.tiles_credit + "\"") +
                     ",\"points\":[";
  for (size_t i = 0; i < t.points.size(); ++i) {
    const Point& p = t.points[i];
    json += (i ? ",[" : "[") + std::to_string(p.ms) + "," + std::to_string(p.lat) + "," +
            std::to_string(p.lon) + "," + std::to_string(p.record) + "]";
  }
  return json + "]}";
}

// What the browser test must find in the report of t (its expected values'
// format is in tests/report_browser_test.py), worked out from the points,
// which hold no glitches: the distance is taken over legs of at least 30 m
// within each segment.
// The places that name where a track began and ended ("Vienna, AT"), in
// a report with geography.
struct Places {
  std::string start, end;
};

std::string Expectations(const Track& t, const std::string& extra = "",
                         const Places* near = nullptr) {
  const std::vector<Point>& p = t.points;
  size_t segments = 0, gaps = 0, anchor = 0;
  double metres = 0;
  int64_t lo = INT64_MAX, hi = INT64_MIN;
  for (size_t i = 0; i < p.size(); ++i) {
    lo = std::min(lo, p[i].ms);
    hi = std::max(hi, p[i].ms);
    if (StartsSegment(p, i)) {
      ++segments;
      gaps += i > 0 && p[i].ms > p[i - 1].ms;
      if (i > 0) metres += Haversine(p[anchor], p[i - 1]);
      anchor = i;
    } else if (Haversine(p[anchor], p[i]) >= 30) {
      metres += Haversine(p[anchor], p[i]);
      anchor = i;
    }
  }
  if (!p.empty()) metres += Haversine(p[anchor], p.back());
  std::string json = "{\"title\":\"" + t.name + "\",\"summary\":{" +
                     "\"points\":" + std::to_string(p.size()) +
                     ",\"segments\":" + std::to_string(segments) +
                     ",\"gaps\":" + std::to_string(gaps) +
                     ",\"out-of-range\":" + std::to_string(t.out_of_range) +
                     ",\"line-warnings\":" +
                     std::to_string(t.not_matched + t.other_length) +
                     ",\"dump\":" + std::to_string(t.bytes) + ",\"glitches\":0";
  if (near != nullptr) {
    json += ",\"start-place\":\"near " + near->start + "\",\"end-place\":\"near " +
            near->end + "\"";
  }
  if (!p.empty()) {
    json += ",\"first\":" + std::to_string(p.front().ms) +
            ",\"last\":" + std::to_string(p.back().ms) +
            ",\"duration\":" + std::to_string(hi - lo) +
            ",\"distance\":{\"value\":" + std::to_string(metres) + ",\"tolerance\":0.01}";
  }
  json += "},\"track_pixels\":{\"min\":300},\"chart\":true";
  if (!p.empty()) {
    const Point& a = p.front();
    json += ",\"heading\":\"" + HeadingText(lo, hi, t.zone_offset_s, t.zone_name);
    if (near != nullptr) {
      json += " \u00b7 " + (near->start == near->end
                                ? "near " + near->start
                                : "from near " + near->start + " to near " + near->end);
    }
    json += "\"";
    json += ",\"hover_start\":{\"utc\":\"" + TimeText(a.ms) + "\",\"local\":\"" +
            TimeText(a.ms, t.zone_offset_s) + " " + t.zone_name +
            "\",\"record\":\"record " + std::to_string(a.record) +
            "\",\"lat\":\"" + Degrees(a.lat) +
            "\",\"lon\":\"" + Degrees(a.lon) + "\"}";
  }
  return json + extra + "}";
}

// Writes the dump of records to path in lines of 128 bytes, with lines
// before the line that holds record before_record.
void WriteDumpWithLines(const fs::path& path, const std::vector<data>& records,
                        const std::string& lines, size_t before_record) {
  const std::vector<uint8_t> bytes = EncodeRecords(records);
  const size_t cut = before_record * kRecordSize;
  std::ofstream out(path, std::ios::binary);
  out << DumpText(std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut)) << lines
      << DumpText(std::vector<uint8_t>(bytes.begin() + cut, bytes.end()),
                  static_cast<uint32_t>(cut));
  ASSERT_TRUE(out.good()) << path;
}

// The points of records in range.
std::vector<Point> PointsOf(const std::vector<data>& records) {
  std::vector<Point> points;
  for (size_t i = 0; i < records.size(); ++i) {
    const data& d = records[i];
    if (std::abs(d.Latitude) <= 900000 && std::abs(d.Longitude) <= 1800000) {
      points.push_back({static_cast<int64_t>(d.Time) * 1000 + d.Msec, d.Latitude,
                        d.Longitude, i});
    }
  }
  return points;
}

// A port on 127.0.0.1 that nothing listens on now, for a tile server.
int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  const bool ok = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) == 0;
  if (fd >= 0) close(fd);
  return ok ? ntohs(a.sin_port) : 0;
}

class HtmlReportTest : public ProgramTest {
 protected:
  // Runs conv-track -f html on t's dump into NAME.html, in t's zone, with
  // t's tiles.
  void Report(const Track& t, const std::string& html) {
    RunOptions o;
    o.tz = t.zone;
    std::vector<std::string> args = {"-f", "html", "-o", html};
    if (!t.tiles_url.empty()) {
      args.insert(args.end(), {"-tiles", t.tiles_url, "-tiles-credit", t.tiles_credit});
    }
    if (!t.tiles_file.empty()) args.insert(args.end(), {"-tiles", t.tiles_file});
    args.push_back(t.name);
    const RunResult r = Run(kTrack, args, o);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.log.size(), t.out_of_range + t.not_matched + t.other_length) << r.err;
  }

  // Runs a Python script of this machine with args; its status and output.
  RunResult Python(const std::vector<std::string>& args) const {
    return RunClient(kPython, args);
  }

  // The report's data block equals what tests/report_sample.py computes
  // from t's points (with summary_only, all but the points drawn).
  void CheckData(const Track& t, const std::string& html, bool summary_only) {
    WriteFile(dir_ / "track.json", TrackJson(t));
    std::vector<std::string> args = {(kTests / "report_data_check.py").string()};
    if (summary_only) args.push_back("--summary-only");
    args.push_back((dir_ / html).string());
    args.push_back((dir_ / "track.json").string());
    const RunResult r = Python(args);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
  }

  // Opens the reports in one headless Chromium and checks each against
  // its expected values.
  void CheckInBrowser(const std::vector<std::pair<std::string, std::string>>& pages) {
    if (!kBrowser) GTEST_SKIP() << "the browser tests are left out of this build";
    std::vector<std::string> args = {(kTests / "report_browser_test.py").string()};
    for (const auto& [html, expect] : pages) {
      const fs::path json = dir_ / (html + ".expect.json");
      WriteFile(json, expect);
      args.push_back((dir_ / html).string());
      args.push_back(json.string());
    }
    const RunResult r = Python(args);
    if (r.status == 77) GTEST_SKIP() << r.out;
    EXPECT_EQ(r.status, 0) << r.out << r.err;
  }
  void CheckInBrowser(const std::string& html, const std::string& expect) {
    CheckInBrowser({{html, expect}});
  }
};

TEST_F(HtmlReportTest, Sample) {
  Track t;
  t.name = (kTestdata / "sample.dump").string();
  t.bytes = fs::file_size(t.name);
  // The listing of the sample, and its two warnings.
  std::ifstream listing(kTestdata / "sample.dump.out");
  uint64_t record = 0;
  for (std::string line; std::getline(listing, line); ++record) {
    struct tm tm = {};
    int ms = 0;
    double lat = 0, lon = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "%d-%d-%d %d:%d:%d.%d, %lf, %lf", &tm.tm_year,
                          &tm.tm_mon, &tm.tm_mday, &tm.tm_hour, &tm.tm_min, &tm.tm_sec,
                          &ms, &lat, &lon),
              9)
        << line;
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    const Point p = {static_cast<int64_t>(timegm(&tm)) * 1000 + ms,
                     static_cast<int32_t>(std::lround(lat * 10000)),
                     static_cast<int32_t>(std::lround(lon * 10000)), record};
    if (std::abs(p.lat) <= 900000 && std::abs(p.lon) <= 1800000) {
      t.points.push_back(p);
    } else {
      ++t.out_of_range;
    }
  }
  ASSERT_EQ(t.points.size(), 132u);
  std::ifstream warnings(kTestdata / "sample.stderr");
  for (std::string line; std::getline(warnings, line);) {
    t.not_matched += line.starts_with("Line not matched");
    t.other_length += line.starts_with("Length not matched");
  }
  Report(t, "sample.html");
  CheckData(t, "sample.html", false);
  // The pointer, the fingers, the buttons and the chart, on this one.
  CheckInBrowser("sample.html", Expectations(t, ",\"interact\":true"));
}

// A walk in two segments, twenty minutes apart, with two records out of
// range, a line without data and a line of 64 bytes, in Berlin's zone.
TEST_F(HtmlReportTest, WalkWithAGapAndBadRecords) {
  std::vector<data> records = CityWalk(3004, 11, 1500);
  records[100].Latitude = 900001;
  records[2500].Longitude = -1800001;
  Track t;
  t.name = "walk 2.dump";
  t.zone = "Europe/Berlin";
  t.zone_offset_s = 7200;  // summer time, June 2024
  t.zone_name = "CEST";
  t.out_of_range = 2;
  t.not_matched = 1;
  t.other_length = 1;
  t.points = PointsOf(records);
  // Before record 2000: a line without data, and one of 4 records.
  const std::vector<uint8_t> four = EncodeRecords(
      std::vector<data>(records.begin() + 2000, records.begin() + 2004));
  std::vector<data> rest = records;
  rest.erase(rest.begin() + 2000, rest.begin() + 2004);
  WriteDumpWithLines(dir_ / t.name, rest, "logger 7, second part\n" + DumpText(four, 2000 * 16),
            2000);
  t.bytes = fs::file_size(dir_ / t.name);
  Report(t, "walk.html");
  CheckData(t, "walk.html", true);
  CheckInBrowser("walk.html", Expectations(t));
}

// 40 points at latitude 10 degrees going east from 179.9000 past 180 to
// -179.7100, every 30 s: drawn as a line across the map in one piece, with
// a scale bar within the track's own size.
TEST_F(HtmlReportTest, TrackAcross180Degrees) {
  std::vector<data> records;
  for (uint32_t i = 0; i < 40; ++i) {
    const int32_t lon = 1799000 + 100 * static_cast<int32_t>(i);
    records.push_back(data{1500000000 + 30 * i, 0, 100000,
                           lon > 1800000 ? lon - 3600000 : lon, 0});
  }
  Track t;
  t.name = "antimeridian.dump";
  t.zone = "Pacific/Fiji";
  t.zone_offset_s = 12 * 3600;
  t.zone_name = "UTC+12:00";  // the zone file's "+12"
  t.points = PointsOf(records);
  WriteDump(dir_ / t.name, records);
  t.bytes = fs::file_size(dir_ / t.name);
  double metres = 0;
  for (size_t i = 1; i < t.points.size(); ++i) {
    metres += Haversine(t.points[i - 1], t.points[i]);
  }
  ASSERT_NEAR(metres, 42710, 10);
  Report(t, "antimeridian.html");
  CheckData(t, "antimeridian.html", false);
  CheckInBrowser("antimeridian.html",
                 Expectations(t, ",\"scale_m\":{\"min\":1000,\"max\":" +
                                     std::to_string(metres) +
                                     "},\"track_span\":{\"min\":0.5,\"cover\":0.95}"));
}

// A ride along the North Sea's shore from Scheveningen to Noordwijk, 480
// points 10 s apart on a straight line, with the geography that the build
// made: the sea to the west of the track and the land to the east, the
// places at its ends named in the heading and the summary, the names of
// the places near it on the map, the data's credit; and with map tiles
// from a server of the test on 127.0.0.1, which the page's policy lets it
// load, lined up with the track.
TEST_F(HtmlReportTest, RideAlongTheCoastWithGeographyAndTiles) {
  std::vector<data> records;
  for (uint32_t i = 0; i < 480; ++i) {
    const double f = i / 479.0;
    records.push_back(data{1720000000 + 10 * i, 0,
                           static_cast<int32_t>(std::lround(521135 + (522430 - 521135) * f)),
                           static_cast<int32_t>(std::lround(42800 + (44270 - 42800) * f)), 0});
  }
  Track t;
  t.name = "coast.dump";
  t.zone = "Europe/Amsterdam";
  t.zone_offset_s = 7200;
  t.zone_name = "CEST";
  t.points = PointsOf(records);
  WriteDump(dir_ / t.name, records);
  t.bytes = fs::file_size(dir_ / t.name);
  Report(t, "coast.html");

  const int port = FreePort();
  ASSERT_NE(port, 0);
  Track tiled = t;
  tiled.tiles_url = "http://127.0.0.1:" + std::to_string(port) + "/{z}/{x}/{y}.png";
  tiled.tiles_credit = "Test tiles";
  Report(tiled, "tiles.html");
  CheckData(tiled, "tiles.html", true);

  // The shore runs from 52.11 N 4.27 E to 52.24 N 4.42 E; 3 to 5 km off it
  // either side lies sea or land. The marker on the tiles: the middle point.
  const Point& middle = t.points[240];
  const Places near = {"Scheveningen, NL", "Noordwijk-Binnen, NL"};
  CheckInBrowser(
      {{"coast.html", Expectations(t,
                                   ",\"land_sea\":{\"land\":[[52.13,4.40],[52.19,4.43]],"
                                   "\"sea\":[[52.15,4.28],[52.20,4.34]]},"
                                   "\"names\":{\"min\":3},\"credit\":\"GeoNames\"",
                                   &near)},
       {"tiles.html", Expectations(tiled,
                                   ",\"tiles\":{\"marker\":[" + Degrees(middle.lat) + "," +
                                       Degrees(middle.lon) +
                                       "]},\"credit\":\"Test tiles\",\"layout\":false",
                                   &near)}});
}

// A walk of an hour in Vienna with streets from an MBTiles file of zooms
// 12 to 17 that the test makes, whose tiles carry a marker on a point of
// the track: the page holds the tiles that its views need, within its
// bound, loads nothing, and the marker lies under the track's point.
TEST_F(HtmlReportTest, CityWalkWithStreetsFromAnMbtilesFile) {
  const std::vector<data> records = test::CityWalk().records;
  Track t;
  t.name = "walk.dump";
  t.zone = "Europe/Vienna";
  t.zone_offset_s = 7200;
  t.zone_name = "CEST";
  t.points = PointsOf(records);
  t.other_length = records.size() % 8 != 0;  // a short last line
  WriteDump(dir_ / t.name, records);
  t.bytes = fs::file_size(dir_ / t.name);
  Report(t, "plain.html");

  int32_t south = INT32_MAX, north = INT32_MIN, west = INT32_MAX, east = INT32_MIN;
  for (const Point& p : t.points) {
    south = std::min(south, p.lat);
    north = std::max(north, p.lat);
    west = std::min(west, p.lon);
    east = std::max(east, p.lon);
  }
  // The streets of the walk and 1 km round it, and the marker on its
  // middle point.
  const Point& middle = t.points[t.points.size() / 2];
  const RunResult made = Python(
      {(kTests / "marker_tiles.py").string(), (dir_ / "city.mbtiles").string(), "--marker",
       Degrees(middle.lat), Degrees(middle.lon), "--box", Degrees(south - 90),
       Degrees(west - 135), Degrees(north + 90), Degrees(east + 135), "--zooms", "12", "17"});
  ASSERT_EQ(made.status, 0) << made.out << made.err;
  Track tiled = t;
  tiled.tiles_file = "city.mbtiles";
  Report(tiled, "tiles.html");

  // The tiles take at most their bound beside the page without them; the
  // zooms of the frame and those along the track are all there.
  constexpr uint64_t kTilesBound = 8 << 20;
  const uint64_t plain = fs::file_size(dir_ / "plain.html");
  const uint64_t with_tiles = fs::file_size(dir_ / "tiles.html");
  EXPECT_GT(with_tiles, plain + (500 << 10));
  EXPECT_LE(with_tiles, plain + kTilesBound);
  const std::string html = ReadFile(dir_ / "tiles.html");
  for (const char* part : {"\"tiles\":{\"file\":\"city.mbtiles\",\"credit\":\"\u00a9 Test "
                           "streets\",\"bound\":8388608,\"list\":[[",
                           "],\"leftOut\":null}", ",[15,", ",[16,", ",[17,"}) {
    EXPECT_NE(html.find(part), std::string::npos) << part;
  }
  EXPECT_NE(html.find("img-src data:\">"), std::string::npos);
  CheckInBrowser("tiles.html",
                 Expectations(tiled, ",\"tiles\":{\"marker\":[" + Degrees(middle.lat) + "," +
                                         Degrees(middle.lon) + "]},\"credit\":\"Test streets\"" +
                                         ",\"bytes\":{\"max\":" +
                                         std::to_string(plain + kTilesBound) +
                                         "},\"layout\":false"));
}

// The default output is the dump's name with .html.
TEST_F(HtmlReportTest, DefaultOutputName) {
  WriteDump(dir_ / "a.dump", CityWalk(16));
  const RunResult r = Run(kTrack, {"-f", "html", "a.dump"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(dir_ / "a.dump.html"));
}

}  // namespace
}  // namespace conv
