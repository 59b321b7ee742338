// Splits: per local day, per segment and per kilometre of the realistic
// hike, adding up to the figures of the whole track.

#include "track/analysis/splits.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "realistic.h"
#include "track/analysis/figures.h"
#include "zone.h"

namespace conv {
namespace {

TrackFigures FiguresOf(const std::vector<data>& records, const cctz::time_zone& zone) {
  TrackFigures f(zone);
  const std::vector<TrackPoint> points = test::PointsOf(records);
  for (size_t i = 0; i < points.size(); i += 999) {
    f.Add(points.data() + i, std::min<size_t>(999, points.size() - i));
  }
  f.Finish();
  return f;
}

TEST(TrackSplits, DaysSegmentsAndKilometresAddUp) {
  const test::Fixture hike = test::Hike();
  const cctz::time_zone vienna = LoadLocalZone("Europe/Vienna");
  const TrackFigures f = FiguresOf(hike.records, vienna);
  const TrackSplits& s = f.splits();
  // Three days of walking, from 08:00 local time, in three segments.
  ASSERT_EQ(s.day_count(), 3u);
  ASSERT_EQ(s.segment_count(), 3u);
  double metres = 0;
  int64_t moving = 0;
  for (size_t i = 0; i < 3; ++i) {
    const Split& d = s.days()[i];
    EXPECT_EQ(d.key, (1722492000 + 7200) / 86400 + static_cast<int64_t>(i));
    EXPECT_EQ(d.start_ms, s.segments()[i].start_ms);
    EXPECT_EQ(d.end_ms, s.segments()[i].end_ms);
    EXPECT_NEAR(d.metres, s.segments()[i].metres, 1e-6);
    EXPECT_GT(d.metres, 15000);
    metres += d.metres;
    moving += d.moving_ms;
  }
  EXPECT_NEAR(metres, f.distance().metres(), 1e-6);
  EXPECT_EQ(moving, f.moving_ms());
  // A kilometre split for each whole kilometre, in time order, their time
  // moving within the whole.
  ASSERT_EQ(s.km_count(), static_cast<uint64_t>(f.distance().metres() / 1000));
  int64_t km_moving = 0;
  for (size_t i = 0; i < s.km().size(); ++i) {
    if (i > 0) EXPECT_GT(s.km()[i].end_ms, s.km()[i - 1].end_ms);
    km_moving += s.km()[i].moving_ms;
  }
  EXPECT_LE(km_moving, f.moving_ms());
  EXPECT_GT(km_moving, f.moving_ms() * 9 / 10);
  // The first kilometre at a walker's pace: 15 to 25 minutes.
  const int64_t first = s.km()[0].end_ms - s.days()[0].start_ms;
  EXPECT_GT(first, 15 * 60000);
  EXPECT_LT(first, 25 * 60000);
}

// A walk across local midnight is two days of one segment; in UTC, one.
TEST(TrackSplits, MidnightInTheZone) {
  test::TrackMaker m(9, 48.2, 16.37, 1720648800 - 1800);  // 23:30 in Vienna
  m.Move(3600, 1.4, test::Course::kStreets);
  const std::vector<data>& r = m.fixture().records;
  const TrackFigures local = FiguresOf(r, LoadLocalZone("Europe/Vienna"));
  EXPECT_EQ(local.splits().day_count(), 2u);
  EXPECT_EQ(local.splits().segment_count(), 1u);
  EXPECT_EQ(local.splits().days()[1].start_ms, 1720648800000);
  EXPECT_EQ(FiguresOf(r, cctz::utc_time_zone()).splits().day_count(), 1u);
}

}  // namespace
}  // namespace conv
