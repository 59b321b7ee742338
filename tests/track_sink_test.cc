// The exports of conv-track: their exact text for a few records, segments,
// records left out, and how the text is handed on.

#include "track_sink.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "track_test_util.h"
#include "zone.h"

namespace conv {
namespace {

// Runs small sets of hand-made records and long generated walks through a TrackSink and compares
// what reaches its two callbacks, one for text and one for warnings. Most tests go through
// RunExport, which encodes the records, feeds them in one or more calls, calls Finish and returns
// text, piece sizes, warnings and status. Tests that need a misbehaving or failing callback build
// the sink themselves. The heads below hold the opening text that the expected exports of a format
// share, so a change to a header is made here once.
constexpr char kGpxHead[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<gpx version=\"1.1\" creator=\"conv-track\" "
    "xmlns=\"http://www.topografix.com/GPX/1/1\">\n<trk>\n";
constexpr char kCsvHead[] = "time_utc,time_local,latitude,longitude\r\n";
// Stops right after the geometry's "type" key because the cases continue with either "LineString"
// or "MultiLineString". An export without records has no feature, so its expected text does not
// use this head.
constexpr char kJsonHead[] =
    "{\"type\":\"FeatureCollection\",\"features\":[\n"
    "{\"type\":\"Feature\",\"geometry\":{\"type\":";

// 2017-07-14T21:59:00Z.
constexpr uint32_t kT = 1500069540;

// Each name must survive the round trip from text to format and back, and give its file extension
// on the way.
TEST(TrackFormat, NamesAndExtensions) {
  struct Case {
    std::string_view name;
    TrackFormat format;
    std::string_view extension;
  };
  const Case cases[] = {{"gpx", TrackFormat::kGpx, ".gpx"},
                        {"geojson", TrackFormat::kGeoJson, ".geojson"},
                        {"csv", TrackFormat::kCsv, ".csv"},
                        {"svg", TrackFormat::kSvg, ".svg"}};
  for (const Case& c : cases) {
    TrackFormat f = TrackFormat::kCsv;
    ASSERT_TRUE(ParseTrackFormat(c.name, &f)) << c.name;
    EXPECT_EQ(f, c.format);
    EXPECT_EQ(TrackExtension(f), c.extension);
    EXPECT_EQ(TrackFormatName(f), c.name);
  }
  // Matching is exact: a different case, a trailing space or a shortened name is refused.
  for (std::string_view bad : {"", "GPX", "json", "gpx ", "kml"}) {
    // Set beforehand so that the last check can show that a refused name leaves the caller's value
    // alone.
    TrackFormat f = TrackFormat::kSvg;
    EXPECT_FALSE(ParseTrackFormat(bad, &f)) << bad;
    EXPECT_EQ(f, TrackFormat::kSvg);
  }
}

struct TextCase {
  const char* what;
  TrackFormat format;
  std::vector<data> records;
  std::string text;
};

// Runs every case with the base options, replacing only the format, so a zone set in the base
// applies to all of them. The cases must hold only positions in range, since a single warning
// fails the check. A failed export ends this function at once, and the cases after it are not run.
void CheckTexts(const std::vector<TextCase>& cases, const TrackOptions& base) {
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.what);
    TrackOptions o = base;
    o.format = c.format;
    const Export e = RunExport(o, c.records);
    ASSERT_TRUE(e.status.ok()) << e.status.message();
    EXPECT_EQ(e.text, c.text);
    EXPECT_TRUE(e.warnings.empty());
  }
}

TEST(TrackSink, ExactTexts) {
  // Coordinates are whole ten-thousandths of a degree: 514769 is written 51.4769, and -31 must
  // keep its sign as -0.0031 although its whole part is zero. The second record's 1123 ms run over
  // into the seconds: 21:59:01 plus 1.123 s gives 21:59:02.123.
  const std::vector<data> two = {Rec(kT, 120, 514769, -31),
                                 Rec(kT + 1, 1123, 514768, -30)};
  // The second segment starts after a gap of more than five minutes.
  const std::vector<data> split = {Rec(kT, 0, 10000, 20000),
                                   Rec(kT + 1, 0, 10001, 20001),
                                   Rec(kT + 302, 0, -5, 5)};
  // The lowest and highest values of time and position. The last instant is 4294967295 s plus
  // 65.535 s, which no longer fits 32 bits of seconds; it must come out as
  // 2106-02-07T06:29:20.535Z and not wrap round to 1970. The two records are far apart in time, so
  // each becomes a segment of its own.
  const std::vector<data> extremes = {Rec(0, 0, -900000, -1800000),
                                      Rec(4294967295u, 65535, 900000, 1800000)};
  // The formats differ in more than syntax. GPX writes latitude first, GeoJSON longitude first.
  // GeoJSON gives one segment as a LineString and several as a MultiLineString, with coordTimes
  // nested in the same shape, so a doubled point has its time doubled too. CSV shows no segments
  // at all. Only GPX turns 180 into -180.
  const std::vector<TextCase> cases = {
      {"gpx", TrackFormat::kGpx, two,
       std::string(kGpxHead) +
           "<trkseg>\n"
           "<trkpt lat=\"51.4769\" "
           "lon=\"-0.0031\"><time>2017-07-14T21:59:00.120Z</time></trkpt>\n"
           "<trkpt lat=\"51.4768\" "
           "lon=\"-0.0030\"><time>2017-07-14T21:59:02.123Z</time></trkpt>\n"
           "</trkseg>\n</trk>\n</gpx>\n"},
      {"gpx segments", TrackFormat::kGpx, split,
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
      {"gpx extremes", TrackFormat::kGpx, extremes,
       std::string(kGpxHead) +
           "<trkseg>\n"
           "<trkpt lat=\"-90.0000\" "
           "lon=\"-180.0000\"><time>1970-01-01T00:00:00.000Z</time></trkpt>\n"
           "</trkseg>\n<trkseg>\n"
           "<trkpt lat=\"90.0000\" "
           "lon=\"-180.0000\"><time>2106-02-07T06:29:20.535Z</time></trkpt>\n"
           "</trkseg>\n</trk>\n</gpx>\n"},
      {"gpx empty",
       TrackFormat::kGpx,
       {},
       std::string(kGpxHead) + "</trk>\n</gpx>\n"},
      {"geojson", TrackFormat::kGeoJson, two,
       std::string(kJsonHead) + "\"LineString\",\"coordinates\":\n"
                                "[[-0.0031,51.4769],[-0.0030,51.4768]]},\n"
                                "\"properties\":{\"coordTimes\":\n"
                                "[\"2017-07-14T21:59:00.120Z\",\"2017-07-14T21:"
                                "59:02.123Z\"]}}\n]}\n"},
      // A segment of one point gives it twice: a line needs two positions.
      {"geojson segments", TrackFormat::kGeoJson, split,
       std::string(kJsonHead) +
           "\"MultiLineString\",\"coordinates\":\n"
           "[[[2.0000,1.0000],[2.0001,1.0001]],\n[[0.0005,-0.0005],[0.0005,-0."
           "0005]]]},\n"
           "\"properties\":{\"coordTimes\":\n"
           "[[\"2017-07-14T21:59:00.000Z\",\"2017-07-14T21:59:01.000Z\"],\n"
           "[\"2017-07-14T22:04:02.000Z\",\"2017-07-14T22:04:02.000Z\"]]}}\n]}"
           "\n"},
      {"geojson one point",
       TrackFormat::kGeoJson,
       {Rec(kT, 5, 0, 0)},
       std::string(kJsonHead) + "\"LineString\",\"coordinates\":\n"
                                "[[0.0000,0.0000],[0.0000,0.0000]]},\n"
                                "\"properties\":{\"coordTimes\":\n"
                                "[\"2017-07-14T21:59:00.005Z\",\"2017-07-14T21:"
                                "59:00.005Z\"]}}\n]}\n"},
      {"geojson extremes", TrackFormat::kGeoJson, extremes,
       std::string(kJsonHead) +
           "\"MultiLineString\",\"coordinates\":\n"
           "[[[-180.0000,-90.0000],[-180.0000,-90.0000]],\n"
           "[[180.0000,90.0000],[180.0000,90.0000]]]},\n"
           "\"properties\":{\"coordTimes\":\n"
           "[[\"1970-01-01T00:00:00.000Z\",\"1970-01-01T00:00:00.000Z\"],\n"
           "[\"2106-02-07T06:29:20.535Z\",\"2106-02-07T06:29:20.535Z\"]]}}\n]}"
           "\n"},
      {"geojson empty",
       TrackFormat::kGeoJson,
       {},
       "{\"type\":\"FeatureCollection\",\"features\":[]}\n"},
      {"csv", TrackFormat::kCsv, two,
       std::string(kCsvHead) + "2017-07-14T21:59:00.120Z,2017-07-14 "
                               "21:59:00.120,51.4769,-0.0031\r\n"
                               "2017-07-14T21:59:02.123Z,2017-07-14 "
                               "21:59:02.123,51.4768,-0.0030\r\n"},
      {"csv extremes", TrackFormat::kCsv, extremes,
       std::string(kCsvHead) + "1970-01-01T00:00:00.000Z,1970-01-01 "
                               "00:00:00.000,-90.0000,-180.0000\r\n"
                               "2106-02-07T06:29:20.535Z,2106-02-07 "
                               "06:29:20.535,90.0000,180.0000\r\n"},
      {"csv empty", TrackFormat::kCsv, {}, kCsvHead},
  };
  // With default options the local column of the CSV cases equals the UTC one.
  CheckTexts(cases, TrackOptions());
}

TEST(TrackSink, CsvLocalTimeFollowsTheZone) {
  TrackOptions o;
  // LoadLocalZone falls back to UTC when it cannot load a name, so this test needs the system's
  // zone files; without them the local column would repeat the UTC time.
  o.zone = LoadLocalZone("Australia/Sydney");
  // 2017-07-14T21:59:00Z is 07:59 the next morning in Sydney (AEST, +10).
  CheckTexts({{"csv sydney",
               TrackFormat::kCsv,
               {Rec(kT, 1999, -338568, 1512153)},
               std::string(kCsvHead) + "2017-07-14T21:59:01.999Z,2017-07-15 "
                                       "07:59:01.999,-33.8568,151.2153\r\n"}},
             o);
}

// The sizes of the segments of an export, from its GPX.
std::vector<size_t> SegmentSizes(const std::string& gpx) {
  std::vector<size_t> sizes;
  // Has no step of its own: the body moves on to the next opening tag, or to npos, which ends the
  // loop. A text without segments gives an empty list.
  for (size_t at = gpx.find("<trkseg>"); at != std::string::npos;) {
    // Searching from one past the current tag keeps the same tag from being found again.
    const size_t next = gpx.find("<trkseg>", at + 1);
    const std::string seg = gpx.substr(
        at, next == std::string::npos ? std::string::npos : next - at);
    size_t n = 0;
    // The closing tag has a slash after the bracket, so it does not match and each point counts
    // once.
    for (size_t p = seg.find("<trkpt"); p != std::string::npos;
         p = seg.find("<trkpt", p + 1))
      ++n;
    sizes.push_back(n);
    at = next;
  }
  return sizes;
}

// A new segment starts when an instant is earlier than the one before it or later by more than the
// gap. An equal instant stays in the segment, and so does one exactly a gap later: with the
// default gap, 300 s after the previous point still joins, 300.001 s does not.
TEST(TrackSink, SegmentsSplitWhereTimeGoesBackOrJumps) {
  struct Case {
    const char* what;
    int64_t gap_ms;
    std::vector<std::pair<uint32_t, uint16_t>> times;
    std::vector<size_t> sizes;
  };
  // In the carry case the instants are kT plus 1.5, 1.4 and 1.6 s, so the second goes back
  // although its seconds field is higher. A negative gap acts like zero: equal instants still stay
  // together. In the wrapping case an unsigned 32-bit difference would be one second and hide the
  // jump back.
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
    // All points share one position, so only the times can cause a split.
    for (const auto& [t, ms] : c.times) records.push_back(Rec(t, ms, 1, 1));
    TrackOptions o;
    o.gap_ms = c.gap_ms;
    // The format is left at its default, which has to be GPX for SegmentSizes to find its tags.
    const Export e = RunExport(o, records);
    ASSERT_TRUE(e.status.ok());
    EXPECT_EQ(SegmentSizes(e.text), c.sizes);
  }
}

TEST(TrackSink, RecordsOutOfRangeAreLeftOutWithAWarning) {
  const std::vector<data> records = {
      Rec(kT, 0, 900001, 0),                 // latitude just past 90
      Rec(kT + 1, 0, 900000, 1800000),       // the very corner: a position
      Rec(kT + 2, 0, 0, -1800001),           // longitude just past -180
      Rec(kT + 3, 0, INT32_MIN, INT32_MAX),  // the extremes of the record
      Rec(kT + 4, 0, -900000, -1800000),
  };
  // The numbering starts at 40 and the records arrive two per call, as 40-41, 42-43 and 44. The
  // warnings below therefore show that a record's number comes from the index given to its call
  // plus its place in that call.
  const Export e = RunExport(Options(TrackFormat::kCsv), records, 2, 40);
  ASSERT_TRUE(e.status.ok());
  // Warnings give latitude first and come in record order. The last one prints INT32_MIN, whose
  // magnitude does not fit a signed 32-bit integer.
  EXPECT_EQ(e.warnings,
            (std::vector<std::string>{
                "Position out of range in record 40: 90.0001, 0.0000",
                "Position out of range in record 42: 0.0000, -180.0001",
                "Position out of range in record 43: -214748.3648, 214748.3647",
            }));
  EXPECT_EQ(e.text, std::string(kCsvHead) +
                        "2017-07-14T21:59:01.000Z,2017-07-14 "
                        "21:59:01.000,90.0000,180.0000\r\n"
                        "2017-07-14T21:59:04.000Z,2017-07-14 "
                        "21:59:04.000,-90.0000,-180.0000\r\n");
  // Records left out do not break the segment: the points on either side
  // are three seconds apart.
  EXPECT_EQ(SegmentSizes(RunExport(TrackOptions(), records).text),
            std::vector<size_t>{2});
}

// The room before each piece is the sink's to lend: scribbling on it spoils
// nothing.
TEST(TrackSink, EmitMayOverwriteTheRoomBeforeEachPiece) {
  const std::vector<data> walk = CityWalk(60000);
  const std::vector<uint8_t> bytes = Bytes(walk);
  for (TrackFormat f : {TrackFormat::kGpx, TrackFormat::kGeoJson}) {
    std::string text;
    auto sink = TrackSink::Make(
        Options(f),
        [&](std::string_view piece) {
          // Done before the piece is copied, so room that overlapped the piece would show up in
          // the text. The view is read-only, hence the cast.
          std::memset(const_cast<char*>(piece.data()) - kPieceHeadroom, '#',
                      kPieceHeadroom);
          text.append(piece);
          return Status::OK();
        },
        [](std::string_view) {});
    ASSERT_TRUE(sink->Records(bytes.data(), walk.size(), 0).ok());
    ASSERT_TRUE(sink->Finish().ok());
    // Compared as a plain truth value so that a mismatch does not print both long texts.
    EXPECT_TRUE(text == RunExport(Options(f), walk).text);
  }
}

// Any way of cutting the stream into calls, and preparing the calls' records
// apart or not, gives the same export, handed on in pieces of kTrackPiece
// bytes or more but the last (when not prepared).
TEST(TrackSink, TextDoesNotDependOnHowRecordsArrive) {
  std::vector<data> records = CityWalk(60000);
  // 91 degrees, just past the limit. The one warning must name the same record however the stream
  // is cut.
  records[100].Latitude = 910000;  // one warning
  for (TrackFormat f : {TrackFormat::kGpx, TrackFormat::kGeoJson,
                        TrackFormat::kCsv, TrackFormat::kSvg}) {
    SCOPED_TRACE(TrackFormatName(f));
    const Export whole = RunExport(Options(f), records);
    ASSERT_TRUE(whole.status.ok());
    ASSERT_EQ(whole.warnings.size(), 1u);
    // One record per call, a size that does not divide 60000 (the last call gets 3 records), and
    // large calls whose last one is also short.
    for (size_t chunk : {1, 7, 4096}) {
      for (bool prepared : {false, true}) {
        const Export chunked = RunExport(Options(f), records, chunk, 0, prepared);
        EXPECT_TRUE(chunked.text == whole.text) << chunk << (prepared ? " prepared" : "");
        EXPECT_EQ(chunked.warnings, whole.warnings);
      }
    }
    // Writing the bound as i + 1 leaves out the last piece, which may be shorter, and does not
    // underflow if there are no pieces.
    for (size_t i = 0; i + 1 < whole.pieces.size(); ++i) {
      EXPECT_GE(whole.pieces[i], kTrackPiece);
    }
    // Makes sure the loop above had at least two pieces to check; SVG is not held to this.
    if (f != TrackFormat::kSvg) EXPECT_GT(whole.pieces.size(), 2u);
  }
}

TEST(TrackSink, AFailedEmitEndsTheExport) {
  const std::vector<uint8_t> bytes = Bytes(CityWalk(40000));
  for (TrackFormat f : {TrackFormat::kGpx, TrackFormat::kGeoJson,
                        TrackFormat::kCsv, TrackFormat::kSvg}) {
    SCOPED_TRACE(TrackFormatName(f));
    int calls = 0;
    auto sink = TrackSink::Make(
        Options(f),
        [&](std::string_view) {
          ++calls;
          return Status::Error("write out.track: no space left on device");
        },
        [](std::string_view) {});
    Status s;
    // Stops at the first error. The offset into the bytes is scaled by the record size, while the
    // count and index passed on are in records.
    for (size_t i = 0; i < 40000 && s.ok(); i += 1000) {
      s = sink->Records(bytes.data() + i * kRecordSize, 1000, i);
    }
    // A format may emit nothing until Finish, in which case the error first appears here.
    if (s.ok()) s = sink->Finish();
    EXPECT_EQ(s.message(), "write out.track: no space left on device");
    EXPECT_EQ(calls, 1);
    // The error sticks: later calls return the same message without trying the callback again, so
    // the count stays at one.
    EXPECT_EQ(sink->Records(bytes.data(), 1, 0).message(), s.message());
    EXPECT_EQ(sink->Finish().message(), s.message());
    EXPECT_EQ(calls, 1);
  }
}

TEST(TrackSink, ASecondFinishWritesNothingMore) {
  std::string text;
  auto sink = TrackSink::Make(
      TrackOptions(),
      [&](std::string_view piece) {
        text.append(piece);
        return Status::OK();
      },
      [](std::string_view) {});
  ASSERT_TRUE(sink->Finish().ok());
  // Even without records the first Finish writes a head and a tail; a second one must not repeat
  // the tail.
  const std::string once = text;
  EXPECT_TRUE(sink->Finish().ok());
  EXPECT_EQ(text, once);
}

// GeoJSON keeps its times in a temporary file once they are large; where
// none can be made, the export fails with the reason.
TEST(TrackSink, GeoJsonReportsATemporaryFileThatCannotBeMade) {
  const char* old = std::getenv("TMPDIR");
  // Copied because the pointer from getenv may no longer be valid once setenv changes the
  // variable.
  const std::string saved = old ? old : "";
  setenv("TMPDIR", "/nonexistent-conv-track", 1);
  // The walk has to be long enough for the times to outgrow memory, or no temporary file would be
  // asked for.
  const Export e = RunExport(Options(TrackFormat::kGeoJson), CityWalk(40000));
  // Put back before the check, since the environment is shared with later tests in this process. A
  // variable that was unset is removed again, not left empty.
  if (old)
    setenv("TMPDIR", saved.c_str(), 1);
  else
    unsetenv("TMPDIR");
  EXPECT_EQ(e.status.message(),
            "create temporary file in /nonexistent-conv-track: no such file or "
            "directory");
}

}  // namespace
}  // namespace conv
