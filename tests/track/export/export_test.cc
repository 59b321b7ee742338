// The exports of conv-track: the table of formats, their exact text for a
// few records, segments, records left out, and batches cut anyhow.

#include "track/export/export.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "realistic.h"
#include "tmp_dir.h"
#include "track/test_util.h"
#include "zone.h"

namespace conv {
namespace {

constexpr char kGpxHead[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<gpx version=\"1.1\" creator=\"conv-track\" "
    "xmlns=\"http://www.topografix.com/GPX/1/1\">\n<trk>\n";
constexpr char kCsvHead[] = "time_utc,time_local,latitude,longitude\r\n";
constexpr char kKmlHead[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<kml xmlns=\"http://www.opengis.net/kml/2.2\" "
    "xmlns:gx=\"http://www.google.com/kml/ext/2.2\">\n"
    "<Document>\n<name>conv-track</name>\n"
    "<Style id=\"track\"><LineStyle><color>ff00a0e8</color><width>3</width>"
    "</LineStyle></Style>\n"
    "<Folder><name>Tracks</name>\n";
constexpr char kKmlTail[] = "</Document>\n</kml>\n";
constexpr char kJsonHead[] =
    "{\"type\":\"FeatureCollection\",\"features\":[\n"
    "{\"type\":\"Feature\",\"geometry\":{\"type\":";

// 2017-07-14T21:59:00Z.
constexpr uint32_t kT = 1500069540;

// What holds for every row of the table, whatever the rows are: a name of
// lower-case letters, found by itself alone; the extension, the name after
// a dot; a message that names them all in order; and a writer that makes a
// document of its own, ending with a line feed, even without points.
TEST(TrackFormats, OneRowEach) {
  const std::span<const TrackFormat> formats = TrackFormats();
  ASSERT_FALSE(formats.empty());
  EXPECT_EQ(formats[0].name, "gpx");  // the default
  const std::string names = TrackFormatNames();
  size_t named = 0;  // where the names of the rows so far end in names
  std::set<std::string> documents;
  for (const TrackFormat& f : formats) {
    const std::string name(f.name);
    SCOPED_TRACE(name);
    ASSERT_FALSE(name.empty());
    EXPECT_TRUE(std::all_of(name.begin(), name.end(),
                            [](char c) { return c >= 'a' && c <= 'z'; }));
    EXPECT_EQ(FindTrackFormat(name), &f);
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(c - 'a' + 'A');
    for (const std::string& other : {upper, name + " ", " " + name, name + "x",
                                     name.substr(1), name.substr(0, name.size() - 1)}) {
      EXPECT_EQ(FindTrackFormat(other), nullptr) << other;
    }
    EXPECT_EQ(f.extension, "." + name);
    named = names.find(name, named);
    ASSERT_NE(named, std::string::npos) << names;
    named += name.size();
    // A picture writes no text of its points; the others do.
    BlockWriter nowhere([](const char*, size_t) { return true; }, "nowhere");
    EXPECT_EQ(f.make(TrackOptions(), &nowhere)->TextPerRecord() == 0, f.picture);
    const Export e = RunExport(f, TrackOptions(), {});
    ASSERT_TRUE(e.status.ok()) << e.status.message();
    EXPECT_TRUE(e.text.ends_with("\n"));
    EXPECT_TRUE(documents.insert(e.text).second) << "the document of another format";
  }
  EXPECT_EQ(named, names.size());
  EXPECT_EQ(FindTrackFormat(""), nullptr);
  if (formats.size() > 1) {
    EXPECT_TRUE(names.ends_with(" or " + std::string(formats.back().name))) << names;
  }
}

struct TextCase {
  const char* what;
  std::string_view format;
  std::vector<data> records;
  std::string text;
};

void CheckTexts(const std::vector<TextCase>& cases, const TrackOptions& base) {
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Export e = RunExport(Format(c.format), base, c.records);
    ASSERT_TRUE(e.status.ok()) << e.status.message();
    EXPECT_EQ(e.text, c.text);
    EXPECT_TRUE(e.warnings.empty());
  }
}

TEST(TrackExport, ExactTexts) {
  const std::vector<data> two = {Rec(kT, 120, 514769, -31),
                                 Rec(kT + 1, 1123, 514768, -30)};
  // The second segment starts after a gap of more than five minutes.
  const std::vector<data> split = {Rec(kT, 0, 10000, 20000),
                                   Rec(kT + 1, 0, 10001, 20001),
                                   Rec(kT + 302, 0, -5, 5)};
  const std::vector<data> extremes = {Rec(0, 0, -900000, -1800000),
                                      Rec(4294967295u, 65535, 900000, 1800000)};
  const std::vector<TextCase> cases = {
      {"gpx", "gpx", two,
       std::string(kGpxHead) +
           "<trkseg>\n"
           "<trkpt lat=\"51.4769\" "
           "lon=\"-0.0031\"><time>2017-07-14T21:59:00.120Z</time></trkpt>\n"
           "<trkpt lat=\"51.4768\" "
           "lon=\"-0.0030\"><time>2017-07-14T21:59:02.123Z</time></trkpt>\n"
           "</trkseg>\n</trk>\n</gpx>\n"},
      {"gpx segments", "gpx", split,
       std::string(kGpxHead) +
           "<trkseg>\n"
           "<trkpt lat=\"1.0000\" "
           "lon=\"2.0000\"><time>2017-07-14T21:59:00.000Z</time></trkpt>\n"
           "<trkpt lat=\"1.0001\" "
           "lon=\"2.0001\"><time>2017-07-14T21:59:01.000Z</time></trkpt>\n"
           "</trkseg>\n<trkseg>\n"
           "<trkpt lat=\"-0.0005\" "
           "lon=\"0.0005\"><time>2017-07-14T22:04:02.000Z</time></trkpt>\n"
           "</trkseg>\n</trk>\n</gpx>\n"},
      // 180 degrees east is written as 180 degrees west: GPX stops short of
      // 180.
      {"gpx extremes", "gpx", extremes,
       std::string(kGpxHead) +
           "<trkseg>\n"
           "<trkpt lat=\"-90.0000\" "
           "lon=\"-180.0000\"><time>1970-01-01T00:00:00.000Z</time></trkpt>\n"
           "</trkseg>\n<trkseg>\n"
           "<trkpt lat=\"90.0000\" "
           "lon=\"-180.0000\"><time>2106-02-07T06:29:20.535Z</time></trkpt>\n"
           "</trkseg>\n</trk>\n</gpx>\n"},
      {"gpx empty",
       "gpx",
       {},
       std::string(kGpxHead) + "</trk>\n</gpx>\n"},
      {"geojson", "geojson", two,
       std::string(kJsonHead) + "\"LineString\",\"coordinates\":\n"
                                "[[-0.0031,51.4769],[-0.0030,51.4768]]},\n"
                                "\"properties\":{\"coordTimes\":\n"
                                "[\"2017-07-14T21:59:00.120Z\",\"2017-07-14T21:"
                                "59:02.123Z\"]}}\n]}\n"},
      // A segment of one point gives it twice: a line needs two positions.
      {"geojson segments", "geojson", split,
       std::string(kJsonHead) +
           "\"MultiLineString\",\"coordinates\":\n"
           "[[[2.0000,1.0000],[2.0001,1.0001]],\n[[0.0005,-0.0005],[0.0005,-0."
           "0005]]]},\n"
           "\"properties\":{\"coordTimes\":\n"
           "[[\"2017-07-14T21:59:00.000Z\",\"2017-07-14T21:59:01.000Z\"],\n"
           "[\"2017-07-14T22:04:02.000Z\",\"2017-07-14T22:04:02.000Z\"]]}}\n]}"
           "\n"},
      {"geojson one point",
       "geojson",
       {Rec(kT, 5, 0, 0)},
       std::string(kJsonHead) + "\"LineString\",\"coordinates\":\n"
                                "[[0.0000,0.0000],[0.0000,0.0000]]},\n"
                                "\"properties\":{\"coordTimes\":\n"
                                "[\"2017-07-14T21:59:00.005Z\",\"2017-07-14T21:"
                                "59:00.005Z\"]}}\n]}\n"},
      {"geojson extremes", "geojson", extremes,
       std::string(kJsonHead) +
           "\"MultiLineString\",\"coordinates\":\n"
           "[[[-180.0000,-90.0000],[-180.0000,-90.0000]],\n"
           "[[180.0000,90.0000],[180.0000,90.0000]]]},\n"
           "\"properties\":{\"coordTimes\":\n"
           "[[\"1970-01-01T00:00:00.000Z\",\"1970-01-01T00:00:00.000Z\"],\n"
           "[\"2106-02-07T06:29:20.535Z\",\"2106-02-07T06:29:20.535Z\"]]}}\n]}"
           "\n"},
      {"geojson empty",
       "geojson",
       {},
       "{\"type\":\"FeatureCollection\",\"features\":[]}\n"},
      {"csv", "csv", two,
       std::string(kCsvHead) + "2017-07-14T21:59:00.120Z,2017-07-14 "
                               "21:59:00.120,51.4769,-0.0031\r\n"
                               "2017-07-14T21:59:02.123Z,2017-07-14 "
                               "21:59:02.123,51.4768,-0.0030\r\n"},
      {"csv extremes", "csv", extremes,
       std::string(kCsvHead) + "1970-01-01T00:00:00.000Z,1970-01-01 "
                               "00:00:00.000,-90.0000,-180.0000\r\n"
                               "2106-02-07T06:29:20.535Z,2106-02-07 "
                               "06:29:20.535,90.0000,180.0000\r\n"},
      {"csv empty", "csv", {}, kCsvHead},
      // A gx:Track a segment, named by its first time, all its whens before
      // all its coords.
      {"kml segments", "kml", split,
       std::string(kKmlHead) +
           "<Placemark><name>2017-07-14T21:59:00.000Z</name>"
           "<styleUrl>#track</styleUrl><gx:Track>\n"
           "<when>2017-07-14T21:59:00.000Z</when>\n"
           "<when>2017-07-14T21:59:01.000Z</when>\n"
           "<gx:coord>2.0000 1.0000 0</gx:coord>\n"
           "<gx:coord>2.0001 1.0001 0</gx:coord>\n"
           "</gx:Track></Placemark>\n"
           "<Placemark><name>2017-07-14T22:04:02.000Z</name>"
           "<styleUrl>#track</styleUrl><gx:Track>\n"
           "<when>2017-07-14T22:04:02.000Z</when>\n"
           "<gx:coord>0.0005 -0.0005 0</gx:coord>\n"
           "</gx:Track></Placemark>\n"
           "</Folder>\n"
           "<Placemark><name>Start</name><Point><coordinates>2.0000,1.0000"
           "</coordinates></Point></Placemark>\n"
           "<Placemark><name>End</name><Point><coordinates>0.0005,-0.0005"
           "</coordinates></Point></Placemark>\n" +
           kKmlTail},
      // KML longitudes reach 180 on both sides.
      {"kml extremes", "kml", extremes,
       std::string(kKmlHead) +
           "<Placemark><name>1970-01-01T00:00:00.000Z</name>"
           "<styleUrl>#track</styleUrl><gx:Track>\n"
           "<when>1970-01-01T00:00:00.000Z</when>\n"
           "<gx:coord>-180.0000 -90.0000 0</gx:coord>\n"
           "</gx:Track></Placemark>\n"
           "<Placemark><name>2106-02-07T06:29:20.535Z</name>"
           "<styleUrl>#track</styleUrl><gx:Track>\n"
           "<when>2106-02-07T06:29:20.535Z</when>\n"
           "<gx:coord>180.0000 90.0000 0</gx:coord>\n"
           "</gx:Track></Placemark>\n"
           "</Folder>\n"
           "<Placemark><name>Start</name><Point><coordinates>-180.0000,-90.0000"
           "</coordinates></Point></Placemark>\n"
           "<Placemark><name>End</name><Point><coordinates>180.0000,90.0000"
           "</coordinates></Point></Placemark>\n" +
           kKmlTail},
      // An empty folder, no marks.
      {"kml empty", "kml", {}, std::string(kKmlHead) + "</Folder>\n" + kKmlTail},
  };
  CheckTexts(cases, TrackOptions());
}

// A line across 180 degrees is cut there into two, each ending at the
// crossing on its own side, with the crossing's latitude and time taken
// proportionally; eastwards, westwards, from a point on 180 itself, and
// within a segment that goes on.
TEST(TrackExport, GeoJsonCutsLinesAt180Degrees) {
  const std::string times = "\"properties\":{\"coordTimes\":\n";
  const std::vector<TextCase> cases = {
      {"eastwards", "geojson",
       {Rec(kT, 0, 100000, 1799990), Rec(kT + 10, 0, 100010, -1799990)},
       std::string(kJsonHead) +
           "\"MultiLineString\",\"coordinates\":\n"
           "[[[179.9990,10.0000],[180.0000,10.0005]],\n"
           "[[-180.0000,10.0005],[-179.9990,10.0010]]]},\n" +
           times +
           "[[\"2017-07-14T21:59:00.000Z\",\"2017-07-14T21:59:05.000Z\"],\n"
           "[\"2017-07-14T21:59:05.000Z\",\"2017-07-14T21:59:10.000Z\"]]}}\n]}\n"},
      {"westwards, then on", "geojson",
       {Rec(kT, 0, -100000, -1799999), Rec(kT + 4, 0, -100004, 1799997),
        Rec(kT + 5, 0, -100005, 1799996)},
       std::string(kJsonHead) +
           "\"MultiLineString\",\"coordinates\":\n"
           "[[[-179.9999,-10.0000],[-180.0000,-10.0001]],\n"
           "[[180.0000,-10.0001],[179.9997,-10.0004],[179.9996,-10.0005]]]},\n" +
           times +
           "[[\"2017-07-14T21:59:00.000Z\",\"2017-07-14T21:59:01.000Z\"],\n"
           "[\"2017-07-14T21:59:01.000Z\",\"2017-07-14T21:59:04.000Z\","
           "\"2017-07-14T21:59:05.000Z\"]]}}\n]}\n"},
      {"from 180 itself", "geojson",
       {Rec(kT, 0, 0, 1800000), Rec(kT + 1, 0, 0, -1799997)},
       std::string(kJsonHead) +
           "\"MultiLineString\",\"coordinates\":\n"
           "[[[180.0000,0.0000],[180.0000,0.0000]],\n"
           "[[-180.0000,0.0000],[-179.9997,0.0000]]]},\n" +
           times +
           "[[\"2017-07-14T21:59:00.000Z\",\"2017-07-14T21:59:00.000Z\"],\n"
           "[\"2017-07-14T21:59:00.000Z\",\"2017-07-14T21:59:01.000Z\"]]}}\n]}\n"},
      // Past the largest Time, with the seconds that Msec carries: the
      // crossing's time goes on from there.
      {"after 2106-02-07T06:28:15Z", "geojson",
       {Rec(4294967295u, 5000, 0, 1799990), Rec(4294967295u, 65000, 0, -1799990)},
       std::string(kJsonHead) +
           "\"MultiLineString\",\"coordinates\":\n"
           "[[[179.9990,0.0000],[180.0000,0.0000]],\n"
           "[[-180.0000,0.0000],[-179.9990,0.0000]]]},\n" +
           times +
           "[[\"2106-02-07T06:28:20.000Z\",\"2106-02-07T06:28:50.000Z\"],\n"
           "[\"2106-02-07T06:28:50.000Z\",\"2106-02-07T06:29:20.000Z\"]]}}\n]}\n"},
      // Not a crossing: 0 to 180 is half the world either way.
      {"half the world", "geojson",
       {Rec(kT, 0, 0, 0), Rec(kT + 1, 0, 0, 1800000)},
       std::string(kJsonHead) + "\"LineString\",\"coordinates\":\n"
                                "[[0.0000,0.0000],[180.0000,0.0000]]},\n" +
           times +
           "[\"2017-07-14T21:59:00.000Z\",\"2017-07-14T21:59:01.000Z\"]}}\n]}\n"},
  };
  CheckTexts(cases, TrackOptions());
  // However the batches cut the points: across 180 degrees again and
  // again, in segments of a few points.
  std::vector<data> zigzag;
  for (uint32_t i = 0; i < 400; ++i) {
    const int32_t lon = i % 6 < 3 ? 1799990 + static_cast<int32_t>(i % 3) : -1799995;
    zigzag.push_back(Rec(kT + i + (i % 50 == 0 ? 3600 * i : 0), 0, 100 * i, lon));
  }
  const Export whole = RunExport("geojson", zigzag);
  ASSERT_TRUE(whole.status.ok());
  EXPECT_NE(whole.text.find("\"MultiLineString\""), std::string::npos);
  for (size_t chunk : {1, 2, 5}) {
    EXPECT_TRUE(RunExport("geojson", zigzag, chunk).text == whole.text) << chunk;
  }
}

TEST(TrackExport, CsvLocalTimeFollowsTheZone) {
  TrackOptions o;
  o.zone = LoadLocalZone("Australia/Sydney");
  // 2017-07-14T21:59:00Z is 07:59 the next morning in Sydney (AEST, +10).
  CheckTexts({{"csv sydney",
               "csv",
               {Rec(kT, 1999, -338568, 1512153)},
               std::string(kCsvHead) + "2017-07-14T21:59:01.999Z,2017-07-15 "
                                       "07:59:01.999,-33.8568,151.2153\r\n"}},
             o);
}

// The sizes of the segments of an export, from its GPX.
std::vector<size_t> SegmentSizes(const std::string& gpx) {
  std::vector<size_t> sizes;
  for (size_t at = gpx.find("<trkseg>"); at != std::string::npos;) {
    const size_t next = gpx.find("<trkseg>", at + 1);
    const std::string seg = gpx.substr(
        at, next == std::string::npos ? std::string::npos : next - at);
    size_t n = 0;
    for (size_t p = seg.find("<trkpt"); p != std::string::npos;
         p = seg.find("<trkpt", p + 1))
      ++n;
    sizes.push_back(n);
    at = next;
  }
  return sizes;
}

TEST(TrackExport, SegmentsSplitWhereTimeGoesBackOrJumps) {
  struct Case {
    const char* what;
    int64_t gap_ms;
    std::vector<std::pair<uint32_t, uint16_t>> times;
    std::vector<size_t> sizes;
  };
  const Case cases[] = {
      {"steady", kDefaultGapMs, {{kT, 0}, {kT + 1, 0}, {kT + 2, 0}}, {3}},
      {"equal instants", kDefaultGapMs, {{kT, 500}, {kT, 500}, {kT, 500}}, {3}},
      {"exactly the gap", 1000, {{kT, 0}, {kT + 1, 0}, {kT + 2, 1}}, {2, 1}},
      {"default gap",
       kDefaultGapMs,
       {{kT, 0}, {kT + 300, 0}, {kT + 600, 1}},
       {2, 1}},
      {"a millisecond back",
       kDefaultGapMs,
       {{kT, 1}, {kT, 0}, {kT, 2}},
       {1, 2}},
      // Msec 1000 and more carry into seconds before the instants compare.
      {"carry",
       kDefaultGapMs,
       {{kT, 1500}, {kT + 1, 400}, {kT + 1, 600}},
       {1, 2}},
      {"no gap at all", 0, {{kT, 0}, {kT, 0}, {kT, 1}, {kT, 1}}, {2, 2}},
      {"negative gap", -5, {{kT, 0}, {kT, 0}, {kT, 1}}, {2, 1}},
      {"time wraps back", kDefaultGapMs, {{4294967295u, 0}, {0, 0}}, {1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<data> records;
    for (const auto& [t, ms] : c.times) records.push_back(Rec(t, ms, 1, 1));
    TrackOptions o;
    o.gap_ms = c.gap_ms;
    const Export e = RunExport(Format("gpx"), o, records);
    ASSERT_TRUE(e.status.ok());
    EXPECT_EQ(SegmentSizes(e.text), c.sizes);
  }
}

// The window takes the records from -from up to, not including, -to, to the
// millisecond, in every format; records outside it are not warned about.
TEST(TrackExport, WindowOfTimeToTheMillisecond) {
  const int64_t from = int64_t{kT} * 1000 + 500, to = from + 2000;
  const std::vector<data> records = {
      Rec(kT, 499, 10, 10),         // a millisecond early
      Rec(kT, 500, 11, 11),         // the first taken
      Rec(kT + 1, 0, 900001, 0),    // out of range, within: a warning
      Rec(kT + 2, 499, 12, 12),     // the last taken
      Rec(kT + 2, 500, 13, 13),     // at -to: left out
      Rec(kT + 9, 0, 900001, 0),    // out of range, outside: no warning
      Rec(kT - 9, 0, 14, 14),       // back in time, outside
  };
  TrackOptions o;
  o.from_ms = from;
  o.to_ms = to;
  for (const TrackFormat& f : TrackFormats()) {
    SCOPED_TRACE(f.name);
    for (size_t chunk : {1, 7}) {
      const Export e = RunExport(f, o, records, chunk);
      ASSERT_TRUE(e.status.ok());
      EXPECT_EQ(e.warned_records, std::vector<uint64_t>{2});
      if (f.name == "csv") {
        EXPECT_EQ(e.text, std::string(kCsvHead) +
                              "2017-07-14T21:59:00.500Z,2017-07-14 "
                              "21:59:00.500,0.0011,0.0011\r\n"
                              "2017-07-14T21:59:02.499Z,2017-07-14 "
                              "21:59:02.499,0.0012,0.0012\r\n");
      }
    }
  }
  // Only one end given.
  o.to_ms = INT64_MAX;
  EXPECT_EQ(SegmentSizes(RunExport(Format("gpx"), o, records).text),
            std::vector<size_t>{3});
  o.from_ms = INT64_MIN;
  o.to_ms = to;
  EXPECT_EQ(SegmentSizes(RunExport(Format("gpx"), o, records).text),
            (std::vector<size_t>{3, 1}));
}

// The glitches stay in the data exports by default, and go with
// drop_glitches: then the track without them is whole again, however the
// records arrive.
TEST(TrackExport, GlitchesKeptOrDropped) {
  const test::Fixture ride = test::GlitchyRide();
  TrackOptions drop;
  drop.drop_glitches = true;
  // The clock a day ahead makes three segments; without it, one.
  EXPECT_EQ(SegmentSizes(RunExport(Format("gpx"), TrackOptions(), ride.records).text),
            (std::vector<size_t>{2500, 1, 479}));
  const Export dropped = RunExport(Format("gpx"), drop, ride.records);
  EXPECT_EQ(SegmentSizes(dropped.text), std::vector<size_t>{2974});
  // The fix at 0, 0 as each data export writes it.
  const std::pair<std::string_view, std::string> zero[] = {
      {"gpx", "lat=\"0.0000\" lon=\"0.0000\""},
      {"geojson", "[0.0000,0.0000]"},
      {"csv", ",0.0000,0.0000\r\n"},
      {"kml", "<gx:coord>0.0000 0.0000 0</gx:coord>"},
  };
  for (const TrackFormat& f : TrackFormats()) {
    SCOPED_TRACE(f.name);
    const Export kept = RunExport(f, TrackOptions(), ride.records);
    const Export whole = RunExport(f, drop, ride.records);
    ASSERT_TRUE(whole.status.ok());
    bool data = false;
    for (const auto& [name, needle] : zero) {
      if (name != f.name) continue;
      data = true;
      EXPECT_NE(kept.text.find(needle), std::string::npos);
      EXPECT_EQ(whole.text.find(needle), std::string::npos);
    }
    // The picture and the report leave the glitches out anyway.
    EXPECT_EQ(kept.text == whole.text, !data);
    for (size_t chunk : {1, 3, 1000}) {
      EXPECT_TRUE(RunExport(f, drop, ride.records, chunk).text == whole.text) << chunk;
    }
  }
}

TEST(TrackExport, RecordsOutOfRangeAreLeftOutWithAWarning) {
  const std::vector<data> records = {
      Rec(kT, 0, 900001, 0),                 // latitude just past 90
      Rec(kT + 1, 0, 900000, 1800000),       // the very corner: a position
      Rec(kT + 2, 0, 0, -1800001),           // longitude just past -180
      Rec(kT + 3, 0, INT32_MIN, INT32_MAX),  // the extremes of the record
      Rec(kT + 4, 0, -900000, -1800000),
  };
  const Export e = RunExport("csv", records, 2, 40);
  ASSERT_TRUE(e.status.ok());
  EXPECT_EQ(e.warnings,
            (std::vector<std::string>{
                "Position out of range in record 40: 90.0001, 0.0000",
                "Position out of range in record 42: 0.0000, -180.0001",
                "Position out of range in record 43: -214748.3648, 214748.3647",
            }));
  EXPECT_EQ(e.warned_records, (std::vector<uint64_t>{40, 42, 43}));
  EXPECT_EQ(e.text, std::string(kCsvHead) +
                        "2017-07-14T21:59:01.000Z,2017-07-14 "
                        "21:59:01.000,90.0000,180.0000\r\n"
                        "2017-07-14T21:59:04.000Z,2017-07-14 "
                        "21:59:04.000,-90.0000,-180.0000\r\n");
  // Records left out do not break the segment: the points on either side
  // are three seconds apart.
  EXPECT_EQ(SegmentSizes(RunExport("gpx", records).text),
            std::vector<size_t>{2});
}

// Any way of cutting the records into batches gives the same export: of a
// long walk, and of a short one broken into segments of one to four points
// (time jumps an hour at every fifth record and goes back at every seventh).
TEST(TrackExport, TextDoesNotDependOnHowRecordsArrive) {
  std::vector<data> walk = CityWalk(60000);
  walk[100].Latitude = 910000;  // one warning
  std::vector<data> broken = CityWalk(300);
  uint32_t time = broken[0].Time;
  for (size_t i = 0; i < broken.size(); ++i) {
    time += i % 5 == 0 ? 3600 : 1;
    broken[i].Time = i % 7 == 3 ? time - 10 : time;
  }
  broken[12].Longitude = 1810000;  // one warning
  for (const TrackFormat& f : TrackFormats()) {
    for (const std::vector<data>* records : {&walk, &broken}) {
      SCOPED_TRACE(std::string(f.name) + (records == &walk ? ", walk" : ", broken"));
      const Export whole = RunExport(f, TrackOptions(), *records);
      ASSERT_TRUE(whole.status.ok());
      ASSERT_EQ(whole.warnings.size(), 1u);
      for (size_t chunk : {1, 2, 3, 7, 4096}) {
        const Export chunked = RunExport(f, TrackOptions(), *records, chunk);
        EXPECT_TRUE(chunked.text == whole.text) << chunk;
        EXPECT_EQ(chunked.warnings, whole.warnings);
      }
    }
  }
}

// An output that cannot be taken back gets the same text; a format that
// keeps text aside (which may fail at any batch) writes none of it before
// its end. Tracks of several segments, across 180 degrees too, their
// glitches kept or left out, in batches of any size.
TEST(TrackExport, HeldGivesTheSameText) {
  std::vector<data> walk = CityWalk(40000);
  for (size_t i = 5000; i < walk.size(); i += 5000) {
    for (size_t k = i; k < walk.size(); ++k) walk[k].Time += 3600;  // a gap
  }
  std::vector<data> across = walk;
  for (size_t i = 0; i < across.size(); ++i) {
    across[i].Longitude = i % 3 == 0 ? -1799995 : 1799990 + static_cast<int32_t>(i % 7);
  }
  const std::vector<data> ride = test::GlitchyRide().records;
  TrackOptions drop;
  drop.drop_glitches = true;
  for (const TrackFormat& f : TrackFormats()) {
    for (const auto& [what, records] :
         {std::pair<const char*, const std::vector<data>*>{"walk", &walk},
          {"across 180", &across},
          {"ride", &ride}}) {
      for (const TrackOptions& o : {TrackOptions(), drop}) {
        SCOPED_TRACE(std::string(f.name) + ", " + what + (o.drop_glitches ? ", dropped" : ""));
        const Export streamed = RunExport(f, o, *records);
        ASSERT_TRUE(streamed.status.ok());
        // The walk's segments go out as they come, unless held.
        if (!f.picture && records == &walk) EXPECT_GT(streamed.before_finish, 0u);
        for (size_t chunk : {7, 4096}) {
          const Export held = RunExport(f, o, *records, chunk, 0, true, {}, /*hold=*/true);
          ASSERT_TRUE(held.status.ok());
          EXPECT_TRUE(held.text == streamed.text) << chunk;
          if (f.aside != TextAside::kNone || f.picture) EXPECT_EQ(held.before_finish, 0u);
        }
      }
    }
  }
}

// Once no text is wanted (the output has failed), an export writes nothing
// more but still warns about every record it leaves out.
TEST(TrackExport, WithoutTextOnlyWarnings) {
  std::vector<data> records = CityWalk(3000);
  for (size_t i = 0; i < records.size(); i += 100) records[i].Longitude = -1800001;
  for (const TrackFormat& f : TrackFormats()) {
    SCOPED_TRACE(f.name);
    const Export e = RunExport(f, TrackOptions(), records, 512, 0, /*text=*/false);
    EXPECT_TRUE(e.status.ok());
    EXPECT_EQ(e.text, "");
    EXPECT_EQ(e.warnings.size(), 30u);
    EXPECT_EQ(e.warned_records.back(), 2900u);
  }
}

// A format that keeps text aside (GeoJSON, KML) keeps it in a temporary
// file once it is large; where none can be made, the export fails with the
// reason, writes nothing more, and still warns. The others need none.
TEST(TrackExport, ReportsATemporaryFileThatCannotBeMade) {
  std::vector<data> records = CityWalk(40000);
  records.back().Latitude = -900001;
  for (const TrackFormat& f : TrackFormats()) {
    SCOPED_TRACE(f.name);
    const Export whole = RunExport(f, TrackOptions(), records, 1000);
    ASSERT_TRUE(whole.status.ok()) << whole.status.message();
    const Export e = [&] {
      const conv::test::ScopedTmpDir tmp("/nonexistent-conv-track");
      return RunExport(f, TrackOptions(), records, 1000);
    }();
    if (f.aside == TextAside::kNone) {
      EXPECT_TRUE(e.status.ok()) << e.status.message();
      EXPECT_TRUE(e.text == whole.text);
      continue;
    }
    EXPECT_EQ(e.status.message(),
              "create temporary file in /nonexistent-conv-track: no such file or "
              "directory");
    EXPECT_LT(e.text.size(), whole.text.size());
    EXPECT_TRUE(whole.text.starts_with(e.text));
    EXPECT_EQ(e.warned_records, std::vector<uint64_t>{39999});
  }
}

}  // namespace
}  // namespace conv
