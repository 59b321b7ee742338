// The HTML report: the pieces of its data block's text, the figures of its
// summary (segments, legs and speeds, the chart's buckets) and the page
// itself for tracks of every kind. (tests/conv_track_html_test.cc compares
// whole reports with tools/report_sample.py and opens them in a browser.)

#include "track/html.h"

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "realistic.h"
#include "report_page.h"
#include "track/figures.h"
#include "track/geo.h"
#include "track/test_util.h"
#include "zone.h"

namespace conv {
namespace {

// 2017-07-14T21:59:00Z.
constexpr uint32_t kT = 1500069540;

TEST(TrackHtml, VlqNumbers) {
  const std::pair<int64_t, const char*> cases[] = {
      {0, "A"},       {-1, "B"},       {1, "C"},        {15, "e"},
      {-16, "f"},     {16, "gB"},      {-1000, "v+B"},  {1000, "w+B"},
      {INT64_MAX, "+///////////P"},    {INT64_MIN, "////////////P"},
  };
  for (const auto& [v, text] : cases) {
    char out[kVlqRoom];
    EXPECT_EQ(std::string(out, PutVlq(out, v)), text) << v;
  }
}

TEST(TrackHtml, JsonStrings) {
  const std::pair<std::string, std::string> cases[] = {
      {"track.dump", "\"track.dump\""},
      {"a \"b\" \\c", "\"a \\\"b\\\" \\\\c\""},
      {"tab\there\n\x01\x1f", "\"tab\\u0009here\\u000a\\u0001\\u001f\""},
      {"</script><!--&", "\"\\u003c/script\\u003e\\u003c!--\\u0026\""},
      // Valid UTF-8 and DEL stay as they are.
      {"K\xc3\xb6ln \xe2\x82\xac \xf0\x9f\x97\xba \x7f",
       "\"K\xc3\xb6ln \xe2\x82\xac \xf0\x9f\x97\xba \x7f\""},
      // Bytes that are not UTF-8: a lone continuation, an overlong form, a
      // surrogate, past U+10FFFF, a sequence cut short.
      {"a\x80z", "\"a\\ufffdz\""},
      {"\xc0\xaf", "\"\\ufffd\\ufffd\""},
      {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},
      {"\xf4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},
      {"\xf5", "\"\\ufffd\""},
      {"x\xe2\x82", "\"x\\ufffd\\ufffd\""},
      {std::string("nul\0byte", 8), "\"nul\\u0000byte\""},
  };
  for (const auto& [s, json] : cases) EXPECT_EQ(JsonString(s), json) << s;
}

// ---- The figures -------------------------------------------------------------

TrackPoint At(int64_t ms, int32_t lat, int32_t lon, bool starts = false) {
  return TrackPoint{ms, 0, starts, -1, lat, lon, -1};
}

// Points from a list, the first starting the track.
TrackFigures FiguresOf(std::vector<TrackPoint> points) {
  TrackFigures f;
  if (!points.empty()) points[0].starts_segment = true;
  // In parts of a few points, as batches come.
  for (size_t i = 0; i < points.size(); i += 7) {
    f.Add(points.data() + i, std::min<size_t>(7, points.size() - i));
  }
  f.Finish();
  return f;
}

// Points along the meridian at 1 Hz, moving north by units (of 1/10000
// degree, 11.1 m) every period seconds, from *ms and *lat on.
void Walk(std::vector<TrackPoint>* out, int seconds, int32_t units, int period,
          int64_t* ms, int32_t* lat) {
  for (int s = 0; s < seconds; ++s) {
    out->push_back(At(*ms, *lat, 0));
    *ms += 1000;
    if ((s + 1) % period == 0) *lat += units;
  }
}

std::vector<TrackPoint> Walk(int seconds, int32_t units, int period = 1) {
  std::vector<TrackPoint> points;
  int64_t ms = 1000000;
  int32_t lat = 100000;
  Walk(&points, seconds, units, period, &ms, &lat);
  return points;
}

// The speed over units along the meridian in ms milliseconds, in tenths of
// km/h, as the figures round it.
int64_t Kmh10(int32_t units, int64_t ms) {
  const double kmh = GreatCircle(0, 0, units, 0) * 3600 / static_cast<double>(ms);
  return static_cast<int64_t>(std::floor(kmh * 10 + 0.5));
}

TEST(TrackFigures, SegmentsGapsAndStepsBack) {
  const TrackFigures f = FiguresOf({
      At(10000, 0, 0), At(11000, 0, 0),
      At(900000, 0, 0, true),   // 888.999 s later: a gap
      At(899000, 0, 0, true),   // a second back
      At(899500, 0, 0),
      At(1300000, 0, 0, true),  // another gap, 400.5 s
  });
  EXPECT_EQ(f.segments(), 4u);
  EXPECT_EQ(f.gaps(), 2u);
  EXPECT_EQ(f.gap_ms(), 889000 + 400500);
  EXPECT_EQ(f.back_steps(), 1u);
  EXPECT_EQ(f.legs(), 0u);
}

// A leg closes at the first point at least 10 s on and either 50 m away or
// 60 s on; its speed is the straight line over its time, and it is moving
// from 2 km/h on.
TEST(TrackFigures, LegsByTheRule) {
  struct Case {
    const char* what;
    int32_t units;  // moved every period seconds
    int period;
    int seconds;  // of points
    uint64_t legs;
    int64_t leg_ms;     // each leg's time
    int32_t leg_units;  // and distance
    bool moving;
  };
  const Case cases[] = {
      {"40 km/h: every 10 s", 1, 1, 61, 6, 10000, 10, true},
      {"8 km/h: at 5 units, 55.6 m", 1, 5, 101, 4, 25000, 5, true},
      {"standing: every 60 s", 0, 1, 181, 3, 60000, 0, false},
      {"1.3 km/h: every 60 s, not moving", 1, 30, 121, 2, 60000, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TrackFigures f = FiguresOf(Walk(c.seconds, c.units, c.period));
    EXPECT_EQ(f.legs(), c.legs);
    EXPECT_EQ(f.wild_legs(), 0u);
    EXPECT_EQ(f.moving_ms(), c.moving ? static_cast<int64_t>(c.legs) * c.leg_ms : 0);
    if (c.moving) {
      // The median and the 95th percentile of one speed are that speed.
      EXPECT_EQ(f.SpeedAt(kTypicalPct), Kmh10(c.leg_units, c.leg_ms));
      EXPECT_EQ(f.SpeedAt(kHighestPct), Kmh10(c.leg_units, c.leg_ms));
    } else {
      EXPECT_FALSE(f.SpeedAt(kTypicalPct).has_value());
      EXPECT_FALSE(f.SpeedAt(kHighestPct).has_value());
    }
  }
}

// Typical is the median of the time moving by speed, highest the speed that
// 5 % of it exceeds: neither a single wild record nor a short burst sets
// them.
TEST(TrackFigures, TypicalAndHighestSpeeds) {
  // Ten minutes at 40 km/h.
  const std::vector<TrackPoint> ride = Walk(601, 1);
  const int64_t cruise = Kmh10(10, 10000);
  struct Case {
    const char* what;
    std::vector<TrackPoint> points;
    uint64_t wild_legs;
    int64_t highest;
  };
  std::vector<Case> cases = {
      {"steady", ride, 0, cruise},
      // 0.05 degree off: two implausible legs, 20 s, left out.
      {"a record 5.6 km off", ride, 2, cruise},
      // 300 m off: 148 and 68 km/h, for 20 s of 600.
      {"a record 300 m off", ride, 0, cruise},
  };
  cases[1].points[300].lat += 500;
  cases[2].points[300].lat += 27;
  {
    // A minute at 120 km/h within the ten: the highest speed.
    std::vector<TrackPoint> burst;
    int64_t ms = 1000000;
    int32_t lat = 100000;
    Walk(&burst, 300, 1, 1, &ms, &lat);
    Walk(&burst, 60, 3, 1, &ms, &lat);
    Walk(&burst, 241, 1, 1, &ms, &lat);
    cases.push_back({"a burst of a minute", burst, 0, Kmh10(30, 10000)});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TrackFigures f = FiguresOf(c.points);
    EXPECT_EQ(f.legs(), 60u);
    EXPECT_EQ(f.wild_legs(), c.wild_legs);
    EXPECT_EQ(f.SpeedAt(kTypicalPct), cruise);
    EXPECT_EQ(f.SpeedAt(kHighestPct), c.highest);
  }
}

// Speeds at exact percentiles of the time moving: three speeds for 60, 30
// and 10 % of it.
TEST(TrackFigures, PercentilesOfTheTimeMoving) {
  std::vector<TrackPoint> points;
  int64_t ms = 0;
  int32_t lat = 0;
  Walk(&points, 60, 1, 1, &ms, &lat);
  Walk(&points, 30, 2, 1, &ms, &lat);
  Walk(&points, 11, 3, 1, &ms, &lat);
  const TrackFigures f = FiguresOf(points);
  EXPECT_EQ(f.moving_ms(), 100000);
  const int64_t v1 = Kmh10(10, 10000), v2 = Kmh10(20, 10000), v3 = Kmh10(30, 10000);
  const std::pair<int, int64_t> cases[] = {{1, v1},  {50, v1}, {60, v1}, {61, v2},
                                           {90, v2}, {91, v3}, {95, v3}, {100, v3}};
  for (const auto& [pct, speed] : cases) EXPECT_EQ(f.SpeedAt(pct), speed) << pct;
}

// The chart's buckets hold the legs' time and distance; time without legs
// has none; there are never more than 2048 plus a leg's.
TEST(TrackFigures, Buckets) {
  {
    SCOPED_TRACE("a leg over eleven buckets, then a gap");
    // 10.5 s from 0.5 s; 20 minutes later another of 10 s.
    const TrackFigures f = FiguresOf({At(500, 0, 0), At(11000, 10, 0),
                                      At(1211000, 10, 0, true), At(1221000, 20, 0)});
    EXPECT_EQ(f.bucket_ms(), kFirstBucketMs);
    const std::vector<ChartBucket> series = f.Series();
    ASSERT_EQ(series.size(), 11u + 10u);
    int64_t dm = 0, moving = 0;
    for (size_t i = 0; i < series.size(); ++i) {
      EXPECT_EQ(series[i].key, static_cast<int64_t>(i < 11 ? i : 1200 + i)) << i;
      EXPECT_EQ(series[i].kmh10, i < 11 ? Kmh10(10, 10500) : Kmh10(10, 10000)) << i;
      EXPECT_EQ(series[i].moving_ms, i == 0 ? 500 : 1000) << i;
      dm += series[i].dm;
      moving += series[i].moving_ms;
    }
    EXPECT_EQ(moving, f.moving_ms());
    // The distance, a leg of 111 m in each segment, in decimetres.
    EXPECT_NEAR(static_cast<double>(dm), f.distance().metres() * 10, 1);
    EXPECT_NEAR(f.distance().metres(), 2 * 10 * kMetresPerUnit, 0.01);
  }
  {
    SCOPED_TRACE("six hours at 1 Hz");
    const std::vector<TrackPoint> points = Walk(6 * 3600 + 1, 1);
    const TrackFigures f = FiguresOf(points);
    // 21600 s: more than 2048 buckets of 8 s, at most 2048 of 16.
    EXPECT_EQ(f.bucket_ms(), 16000);
    const int64_t first = points.front().ms / 16000;
    const int64_t last = (points.back().ms - 1) / 16000;
    const std::vector<ChartBucket> series = f.Series();
    ASSERT_EQ(series.size(), static_cast<size_t>(last - first + 1));
    int64_t moving = 0;
    for (size_t i = 0; i < series.size(); ++i) {
      ASSERT_EQ(series[i].key, first + static_cast<int64_t>(i));
      ASSERT_EQ(series[i].kmh10, Kmh10(10, 10000)) << i;
      moving += series[i].moving_ms;
    }
    EXPECT_EQ(moving, f.moving_ms());
  }
}

// ---- The page ----------------------------------------------------------------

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
