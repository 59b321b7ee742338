// The HTML report: the page and its data block for tracks of every kind. (tests/conv_track_html_test.cc compares
// whole reports with tests/report_sample.py and opens them in a browser.)

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "realistic.h"
#include "report_page.h"
#include "track/geo.h"
#include "track/test_util.h"
#include "zone.h"

namespace conv {
namespace {

// 2017-07-14T21:59:00Z.
constexpr uint32_t kT = 1500069540;

// The data block of a report: the text between kReportHead and kReportTail.
std::string DataBlock(const std::string& page) {
  EXPECT_TRUE(page.starts_with(kReportHead));
  EXPECT_TRUE(page.ends_with(kReportTail));
  if (page.size() < kReportHead.size() + kReportTail.size()) return "";
  return page.substr(kReportHead.size(),
                     page.size() - kReportHead.size() - kReportTail.size());
}

// The text of member name's value in a data block, at its first place: a
// number or null, a string, or a list up to its first ']' (so a list of
// lists gives its first). Read by hand: a regular expression over a long
// string recurses too deeply for the sanitizers' stacks.
std::string Member(const std::string& data, const std::string& name) {
  const std::string key = "\"" + name + "\":";
  const size_t at = data.find(key);
  if (at == std::string::npos) {
    ADD_FAILURE() << "no member " << name;
    return "";
  }
  const size_t from = at + key.size();
  size_t end = from;
  if (data[from] == '"') {
    end = data.find('"', from + 1) + 1;
  } else if (data[from] == '[') {
    end = data.find(']', from) + 1;
  } else {
    end = data.find_first_of(",}]", from);
  }
  if (end == std::string::npos || end == 0) {
    ADD_FAILURE() << "member " << name << " has no end";
    return "";
  }
  return data.substr(from, end - from);
}

Export Report(const std::vector<data>& records, const DumpSummary& dump,
              const TrackOptions& o = TrackOptions(), size_t chunk = SIZE_MAX) {
  return RunExport(Format("html"), o, records, chunk, 0, true, dump);
}

TEST(TrackHtml, SummaryOfATrack) {
  // Two points a second apart, a record out of range, a step back to two
  // more (as many as before it: no stray run, a real break) and a gap of
  // ten minutes.
  const std::vector<data> records = {
      Rec(kT, 120, 514769, -31), Rec(kT + 1, 120, 514779, -31),
      Rec(kT + 2, 0, 900001, 0),  Rec(kT - 100, 500, 514779, -21),
      Rec(kT - 99, 500, 514779, -21), Rec(kT + 601, 0, 514769, -31),
  };
  DumpSummary dump;
  dump.text_bytes = 12345;
  dump.lines_without_data = 2;
  dump.lines_of_other_length = 3;
  TrackOptions o;
  o.zone = LoadLocalZone("Europe/Berlin", &o.zone_label);
  o.dump_name = "logs/<b>.dump";
  const Export e = Report(records, dump, o);
  ASSERT_TRUE(e.status.ok());
  EXPECT_EQ(e.warnings.size(), 1u);
  const std::string data = DataBlock(e.text);
  EXPECT_EQ(data.find("</"), std::string::npos);
  const double metres = GreatCircle(514769, -31, 514779, -31);
  const std::pair<const char*, std::string> want[] = {
      {"name", "\"logs/\\u003cb\\u003e.dump\""},
      {"bytes", "12345"},
      {"label", "\"Europe/Berlin\""},
      {"transitions", "[[1500069440500,7200,\"CEST\"]"},  // up to the first ']'
      {"points", "5"},
      {"segments", "3"},
      {"gaps", "1"},
      {"gapMs", "699500"},
      {"backSteps", "1"},
      {"segmentGapMs", "300000"},
      {"firstMs", "1500069540120"},
      {"lastMs", "1500070141000"},
      {"minMs", "1500069440500"},
      {"maxMs", "1500070141000"},
      {"movingMs", "0"},
      {"legs", "0"},
      {"typicalKmh10", "null"},
      {"p95Kmh10", "null"},
      {"fastestKmh10", "null"},
      {"fastestMs", "null"},
      {"outOfRange", "1"},
      {"linesNotMatched", "2"},
      {"lengthNotMatched", "3"},
      {"glitches", "0"},
      {"fromMs", "null"},
      {"toMs", "null"},
      {"n", "4"},  // the repeated position drawn once
      {"rec", "\"ACEE\""},  // records 0, 1, 3, 5
      {"start", "[514769,-31,1500069540120,0]"},
      {"end", "[514769,-31,1500070141000,5]"},
  };
  for (const auto& [name, value] : want) EXPECT_EQ(Member(data, name), value) << name;
  EXPECT_NEAR(std::stod(Member(data, "distanceM")), metres, 1e-6);
  EXPECT_NEAR(std::stod(Member(data, "gapDistanceM")),
              GreatCircle(514779, -21, 514769, -31), 1e-6);
}

// The VLQ string member name of data, decoded, differences summed up.
std::vector<int64_t> Values(const std::string& data, const std::string& name) {
  const std::string text = Member(data, name);
  std::vector<int64_t> out;
  int64_t value = 0, scale = 1, sum = 0;
  for (size_t i = 1; i + 1 < text.size(); ++i) {
    const int64_t d = static_cast<int64_t>(
        std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
            .find(text[i]));
    value += (d & 31) * scale;
    if (d & 32) {
      scale *= 32;
      continue;
    }
    sum += value % 2 ? -(value + 1) / 2 : value / 2;
    out.push_back(sum);
    value = 0;
    scale = 1;
  }
  return out;
}

// A drive of two hours at 36 km/h across the end of summer time in
// Vienna: the zone's two offsets, with their abbreviations, and where the
// change is; levels of detail each a quarter of the one before, the
// coarsest leaving out points that the next draws (a pixel of the whole
// drive is some 30 m, its fixes 10 m apart); the speed of the drive at its
// points, but after its last leg.
TEST(TrackHtml, ZoneChangesLevelsAndSpeeds) {
  test::TrackMaker m(3, 48.2085, 16.3725, 1729989000);  // 2024-10-27 00:30 UTC
  m.Move(7200, 10, test::Course::kRoad);
  TrackOptions o;
  o.zone = LoadLocalZone("Europe/Vienna", &o.zone_label);
  const std::string data =
      DataBlock(Report(m.fixture().records, DumpSummary(), o, 1000).text);
  EXPECT_NE(data.find("\"transitions\":[[1729989000000,7200,\"CEST\"],"
                      "[1729990800000,3600,\"CET\"]]"),
            std::string::npos);
  const std::string tol = Member(data, "tolerances");
  double t[4];
  ASSERT_EQ(std::sscanf(tol.c_str(), "[%lf,%lf,%lf,%lf", &t[0], &t[1], &t[2], &t[3]), 4);
  for (int k = 1; k < 4; ++k) EXPECT_DOUBLE_EQ(t[k] * 4, t[k - 1]);
  const std::string level = Member(data, "level");
  size_t at_level[4] = {0, 0, 0, 0};
  for (size_t i = 1; i + 1 < level.size(); ++i) ++at_level[level[i] - 'A'];
  EXPECT_GT(at_level[0], 100u);
  EXPECT_GT(at_level[1], 100u);
  EXPECT_EQ(level[1], 'A');  // the first point, at every level
  const std::vector<int64_t> kmh = Values(data, "kmh");
  ASSERT_EQ(kmh.size(), level.size() - 2);
  size_t known = 0;
  for (int64_t v : kmh) {
    if (v < 0) continue;
    ++known;
    EXPECT_GT(v, 300);  // 36 km/h, give or take the noise of 10 s legs
    EXPECT_LT(v, 420);
  }
  EXPECT_GT(known, kmh.size() * 9 / 10);
  EXPECT_EQ(kmh.back(), -1);  // after the last leg
}

// A track without points and one of a single point: the data says so, and
// a frame of one point.
TEST(TrackHtml, NoPointsAndOnePoint) {
  struct Case {
    const char* what;
    std::vector<data> records;
    std::vector<std::pair<const char*, const char*>> want;
  };
  const Case cases[] = {
      {"no points",
       {Rec(kT, 0, -900001, 0)},
       {{"points", "0"}, {"segments", "0"}, {"firstMs", "null"},
        {"maxMs", "null"}, {"distanceM", "0"}, {"extent", "null"},
        {"transitions", "[[0,0,\"UTC\"]"}, {"n", "0"}, {"ms", "\"\""},
        {"lines", "\"\""}, {"level", "\"\""}, {"start", "null"}, {"end", "null"},
        {"outOfRange", "1"}, {"bucketMs", "1000"}, {"buckets", "\"\""}}},
      {"one point",
       {Rec(kT, 250, 123456, 654321)},
       {{"points", "1"}, {"segments", "1"}, {"firstMs", "1500069540250"},
        {"lastMs", "1500069540250"}, {"distanceM", "0"}, {"n", "1"},
        {"lines", "\"A\""}, {"level", "\"A\""}, {"kmh", "\"B\""},
        {"start", "[123456,654321,1500069540250,0]"},
        {"end", "[123456,654321,1500069540250,0]"}, {"minLonU", "654321"},
        {"maxLat", "123456"}, {"typicalKmh10", "null"}, {"buckets", "\"\""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Export e = Report(c.records, DumpSummary());
    ASSERT_TRUE(e.status.ok());
    const std::string data = DataBlock(e.text);
    for (const auto& [name, value] : c.want) EXPECT_EQ(Member(data, name), value) << name;
  }
}

// Across 180 degrees the picture follows the short way round: the frame's
// longitudes are unwrapped, and the points drawn keep their own with the
// turns apart.
TEST(TrackHtml, LongitudesUnwrapped) {
  std::vector<data> records;
  for (int32_t i = 0; i < 40; ++i) {
    const int32_t lon = 1799000 + 100 * i;
    records.push_back(Rec(kT + 30 * i, 0, 100000, lon > 1800000 ? lon - 3600000 : lon));
  }
  const std::string data = DataBlock(Report(records, DumpSummary()).text);
  EXPECT_EQ(Member(data, "minLonU"), "1799000");
  EXPECT_EQ(Member(data, "maxLonU"), "1802900");
  EXPECT_EQ(Member(data, "start"), "[100000,1799000,1500069540000,0]");
  EXPECT_EQ(Member(data, "end"), "[100000,1802900,1500070710000,39]");
  // The points up to 180 degrees, then -179.99 on: one turn from point 11.
  EXPECT_EQ(Member(data, "turns"), "\"WC\"");
}

// A track that goes round the world would span more than 360 degrees
// unwrapped: its picture takes the longitudes as stored. One that does not
// is unwrapped.
TEST(TrackHtml, RoundTheWorldTakesTheLongitudesAsStored) {
  // Eastwards, 100 degrees a step from -170: -70, 30, 130, -130, ..., 10.
  std::vector<data> round;
  int32_t lon = -1700000;
  for (uint32_t i = 0; i < 10; ++i) {
    round.push_back(Rec(kT + 3600 * i, 0, 0, lon));
    lon += 1000000;
    if (lon > 1800000) lon -= 3600000;
  }
  std::string data = DataBlock(Report(round, DumpSummary()).text);
  EXPECT_EQ(Member(data, "minLonU"), "-1700000");
  EXPECT_EQ(Member(data, "maxLonU"), "1700000");  // 340 degrees, as stored
  EXPECT_EQ(Member(data, "turns"), "\"\"");
  EXPECT_EQ(Member(data, "start"), "[0,-1700000,1500069540000,0]");
  EXPECT_EQ(Member(data, "end"), "[0,100000,1500101940000,9]");
  // 0, 100 and 200 (stored as -160) degrees: a turn from the third point.
  data = DataBlock(Report({Rec(kT, 0, 0, 0), Rec(kT + 60, 0, 0, 1000000),
                           Rec(kT + 120, 0, 0, -1600000)},
                          DumpSummary())
                       .text);
  EXPECT_EQ(Member(data, "minLonU"), "0");
  EXPECT_EQ(Member(data, "turns"), "\"EC\"");
  EXPECT_EQ(Member(data, "end"), "[0,2000000,1500069660000,2]");
}

// However many points, the page stays within a few MB: points scattered
// as one-point segments, which the thinner has to sample.
TEST(TrackHtml, SizeIsBoundedForScatteredPoints) {
  std::vector<data> scatter;
  std::mt19937 rng(5);
  std::uniform_int_distribution<int32_t> lat(-900000, 900000), lon(-1800000, 1800000);
  for (uint32_t i = 0; i < 1000000; ++i) {
    scatter.push_back(Rec(1000000000 + 600 * i, 0, lat(rng), lon(rng)));
  }
  const Export e = Report(scatter, DumpSummary(), TrackOptions(), 1 << 16);
  ASSERT_TRUE(e.status.ok());
  EXPECT_LT(e.text.size(), 4u << 20);
  const std::string data = DataBlock(e.text);
  EXPECT_EQ(Member(data, "points"), "1000000");
  EXPECT_EQ(Member(data, "segments"), "1000000");
  EXPECT_GT(std::stoi(Member(data, "n")), 30000);
}

}  // namespace
}  // namespace conv
