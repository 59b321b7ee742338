// The track's columns: the rows of the CSV export, the segments of GPX, the
// glitches planted in the realistic ride, the stops of the hike, the
// running distance against the distance's own sums, both engines alike.

#include "track/export/track_columns.h"

#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dump_text.h"
#include "realistic.h"
#include "track/instant.h"
#include "track/segments.h"
#include "track/test_util.h"

namespace conv {
namespace {

namespace fs = std::filesystem;
using test::Fixture;

struct Read {
  ReadOutcome outcome;
  std::vector<std::string> warnings;
  TrackColumns& columns() const { return *static_cast<TrackColumns*>(outcome.format.get()); }
};

class TrackColumnsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/track_columns_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Dump(const Fixture& f) {
    const std::string path = (dir_ / (f.name + ".dump")).string();
    WriteDump(path, f.records);
    return path;
  }

  static Read Columns(const std::string& path, const TrackOptions& o,
                      EngineChoice engine = EngineChoice::kAuto) {
    struct Sink : WarningSink {
      std::vector<std::string>* texts;
      void Warn(std::string_view m) override { texts->emplace_back(m); }
    };
    Read r;
    Sink sink;
    sink.texts = &r.warnings;
    ReadOptions ro;
    ro.engine = engine;
    ro.read_block = 32768;  // many parts
    r.outcome = ReadDump(
        path,
        [&o](const DumpFile& f, BlockWriter* output) {
          return std::make_unique<TrackColumns>(o, output, MostRecords(f.bytes));
        },
        &sink, ro);
    EXPECT_EQ(r.outcome.kind, ReadOutcome::kDone) << r.outcome.status.message();
    return r;
  }

  fs::path dir_;
};

// The rows of the CSV export of the same records, field by field: times
// read back from time_utc, positions from the text of four decimals.
void ExpectCsvRows(TrackColumns& c, const std::vector<data>& records, const TrackOptions& o) {
  const Export csv = RunExport(Format("csv"), o, records, 4096);
  std::istringstream lines(csv.text);
  std::string line;
  std::getline(lines, line);  // the header
  size_t row = 0, wrong = 0;
  for (; std::getline(lines, line); ++row) {
    const size_t a = line.find(','), b = line.find(',', a + 1), d = line.find(',', b + 1);
    int64_t ms = 0;
    ASSERT_TRUE(ParseInstant(line.substr(0, a), &ms)) << line;
    ASSERT_LT(row, c.time_ms().size());
    wrong += c.time_ms()[row] != ms ||
             c.lat()[row] != std::strtod(line.c_str() + b + 1, nullptr) ||
             c.lon()[row] != std::strtod(line.c_str() + d + 1, nullptr);
  }
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(row, c.time_ms().size());
}

// How many segments GPX has.
size_t GpxSegments(const std::vector<data>& records, const TrackOptions& o) {
  const std::string gpx = RunExport(Format("gpx"), o, records).text;
  size_t n = 0;
  for (size_t at = 0; (at = gpx.find("<trkseg>", at)) != std::string::npos; ++at) ++n;
  return n;
}

size_t Segments(TrackColumns& c) {
  size_t n = 0, wrong = 0;
  for (size_t i = 0; i < c.segment().size(); ++i) {
    const int32_t s = c.segment()[i];
    const int32_t before = i == 0 ? -1 : c.segment()[i - 1];
    wrong += s != before && s != before + 1;
    n = static_cast<size_t>(s) + 1;
  }
  EXPECT_EQ(wrong, 0u) << "segments count up by one";
  return n;
}

// The glitches of the ride are rows in their states, the clock a day ahead
// a glitch of time, the others of position; with drop_glitches they are no
// rows, and the points after them form segments anew.
TEST_F(TrackColumnsTest, TheRideWithItsGlitches) {
  const Fixture f = test::GlitchyRide();
  const std::string path = Dump(f);
  for (const bool drop : {false, true}) {
    SCOPED_TRACE(drop ? "drop" : "keep");
    TrackOptions o;
    o.drop_glitches = drop;
    const Read r = Columns(path, o);
    TrackColumns& c = r.columns();
    ExpectCsvRows(c, f.records, o);
    EXPECT_EQ(Segments(c), GpxSegments(f.records, o));
    std::string glitches;
    for (size_t i = 0; i < c.state().size(); ++i) {
      const uint8_t s = c.state()[i];
      if (s == kGlitchPosition || s == kGlitchTime) {
        if (!glitches.empty()) glitches += ' ';
        glitches += (s == kGlitchTime ? "T" : "P") + std::to_string(i);
      }
    }
    EXPECT_EQ(glitches, drop ? "" : f.glitches);
    const TrackSummary& s = c.summary();
    EXPECT_EQ(s.glitches, 6u);
    EXPECT_EQ(s.glitches_position, 5u);
    EXPECT_EQ(s.glitches_time, 1u);
    EXPECT_EQ(s.points, f.records.size() - 6);
    EXPECT_EQ(c.time_ms().size(), drop ? s.points : f.records.size());
    if (drop) EXPECT_EQ(Segments(c), s.segments);
  }
}

// The stops of the hike are the rows in state kStopped, each
// stop's points from its first to its last time; the rest is moving.
TEST_F(TrackColumnsTest, TheHikesStops) {
  const Fixture f = test::Hike();
  const Read r = Columns(Dump(f), TrackOptions());
  TrackColumns& c = r.columns();
  StopFinder stops;
  const std::vector<TrackPoint> points = test::PointsOf(f.records);
  stops.Add(points.data(), points.size());
  stops.Finish();
  ASSERT_GE(stops.count(), 6u);  // lunch and an afternoon rest each day, at least
  std::map<int64_t, size_t> row_at;
  for (size_t i = 0; i < c.time_ms().size(); ++i) row_at[c.time_ms()[i]] = i;
  std::vector<uint8_t> want(c.state().size(), kMoving);
  for (const Stop& s : stops.stops()) {
    const size_t first = row_at.at(s.start_ms);
    EXPECT_EQ(row_at.at(s.end_ms), first + s.points - 1);
    std::fill_n(want.begin() + static_cast<ptrdiff_t>(first), s.points, kStopped);
  }
  EXPECT_TRUE(std::equal(want.begin(), want.end(), c.state().data()));
  EXPECT_EQ(c.summary().stops, stops.count());
  EXPECT_EQ(c.summary().stop_ms, stops.total_ms());
}

// The running distance: never less than the row before; at the last row of
// each segment, and at the end, the distance of the track up to it as the
// distance's own sums have it; across the gaps, nothing.
TEST_F(TrackColumnsTest, TheRunningDistance) {
  for (const Fixture& f : {test::Hike(), test::TunnelDrive(), test::GlitchyRide()}) {
    SCOPED_TRACE(f.name);
    const Read r = Columns(Dump(f), TrackOptions());
    TrackColumns& c = r.columns();
    const size_t n = c.time_ms().size();
    ASSERT_GT(n, 0u);
    size_t down = 0;
    for (size_t i = 1; i < n; ++i) down += c.distance_m()[i] < c.distance_m()[i - 1];
    EXPECT_EQ(down, 0u);
    EXPECT_EQ(c.distance_m()[n - 1], c.summary().distance_m);
    // The kept points up to the end of each segment (their record: the
    // row).
    TrackDistance d;
    std::vector<TrackPoint> kept;
    for (size_t i = 0; i < n; ++i) {
      if (c.state()[i] >= kGlitchPosition) continue;
      TrackPoint p{c.time_ms()[i], i, kept.empty() || NewSegment(kept.back().ms, c.time_ms()[i],
                                                                  kDefaultGapMs),
                   -1, static_cast<int32_t>(std::lround(c.lat()[i] * 10000)),
                   static_cast<int32_t>(std::lround(c.lon()[i] * 10000)), -1};
      if (p.starts_segment && !kept.empty()) {
        EXPECT_EQ(c.distance_m()[kept.back().record], d.metres()) << "row " << i;
      }
      d.Add(p);
      kept.push_back(p);
    }
    EXPECT_EQ(c.distance_m()[n - 1], d.metres());
    if (f.name == "tunnel") EXPECT_GT(d.gap_metres(), 15000);
  }
}

// Both engines give the same columns, and a window takes its rows alone.
TEST_F(TrackColumnsTest, EnginesAndWindow) {
  const Fixture f = test::Hike();
  const std::string path = Dump(f);
  TrackOptions o;
  o.from_ms = int64_t{f.records[1000].Time} * 1000;
  o.to_ms = int64_t{f.records[60000].Time} * 1000;
  const Read plain = Columns(path, o, EngineChoice::kPlain);
  const Read two = Columns(path, o, EngineChoice::kTwoCores);
  TrackColumns& a = plain.columns();
  TrackColumns& b = two.columns();
  const size_t n = a.time_ms().size();
  ASSERT_EQ(b.time_ms().size(), n);
  EXPECT_EQ(n, 59000u);
  EXPECT_EQ(a.time_ms()[0], o.from_ms);
  auto same = [n](auto& x, auto& y) {
    return std::equal(x.data(), x.data() + n, y.data());
  };
  EXPECT_TRUE(same(a.time_ms(), b.time_ms()));
  EXPECT_TRUE(same(a.lat(), b.lat()));
  EXPECT_TRUE(same(a.lon(), b.lon()));
  EXPECT_TRUE(same(a.segment(), b.segment()));
  EXPECT_TRUE(same(a.state(), b.state()));
  EXPECT_TRUE(same(a.distance_m(), b.distance_m()));
  EXPECT_EQ(a.summary().distance_m, b.summary().distance_m);
  EXPECT_EQ(a.summary().points, n);
  ExpectCsvRows(a, f.records, o);
}

// Records out of range are warned about and are no rows.
TEST_F(TrackColumnsTest, RecordsOutOfRange) {
  const WarningDump d = MakeWarningDump(
      40, [](size_t i) { return i == 5; }, [](size_t i, size_t k) { return i == 7 && k == 2; });
  const std::string path = (dir_ / "w.dump").string();
  std::ofstream(path, std::ios::binary) << d.text;
  const Read r = Columns(path, TrackOptions());
  EXPECT_EQ(r.columns().time_ms().size(), d.records.size() - 1);
  // Line 5's junk comes before line 7's record.
  std::vector<std::string> want = d.line_warnings;
  want.insert(want.end(), d.position_warnings.begin(), d.position_warnings.end());
  EXPECT_EQ(r.warnings, want);
  EXPECT_EQ(r.columns().summary().out_of_range, 1u);
  EXPECT_EQ(r.columns().summary().lines_not_matched, 1u);
}

}  // namespace
}  // namespace conv
