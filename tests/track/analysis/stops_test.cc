// Stops: where the realistic tracks stood for three minutes or more, and
// nowhere else; the same however the points arrive.

#include "track/analysis/stops.h"

#include <vector>

#include <gtest/gtest.h>

#include "realistic.h"

namespace conv {
namespace {

StopFinder Find(const std::vector<TrackPoint>& points, size_t chunk) {
  StopFinder f;
  for (size_t i = 0; i < points.size(); i += chunk) {
    f.Add(points.data() + i, std::min(chunk, points.size() - i));
  }
  f.Finish();
  return f;
}

TEST(StopFinder, RealisticTracks) {
  // The hike stands 45 and 20 minutes a day, and stops at night only by
  // the logger's gap, which is no stop; the walk waits 25 and 45 s at lights.
  test::TrackMaker m(5, 47.2, 11.4, 1722492000);
  for (int day = 0; day < 2; ++day) {
    m.Move(1800, 0.9, test::Course::kTrail);
    m.Stand(45 * 60);
    m.Move(1800, 0.9, test::Course::kTrail);
    m.Stand(20 * 60);
    m.Move(600, 0.9, test::Course::kTrail);
    m.Dark(15 * 3600, 0);
  }
  const std::vector<TrackPoint> hike = test::PointsOf(m.fixture().records);
  const StopFinder f = Find(hike, SIZE_MAX);
  ASSERT_EQ(f.count(), 4u);
  ASSERT_EQ(f.stops().size(), 4u);
  const int64_t want[] = {45, 20, 45, 20};
  int64_t total = 0;
  for (size_t i = 0; i < 4; ++i) {
    const Stop& s = f.stops()[i];
    // The stand, and the time of walking the last and the first 50 m to
    // and from it at 0.9 m/s, which stay within the radius.
    EXPECT_GE(s.end_ms - s.start_ms, want[i] * 60000) << i;
    EXPECT_LE(s.end_ms - s.start_ms, want[i] * 60000 + 200000) << i;
    total += s.end_ms - s.start_ms;
  }
  EXPECT_EQ(f.total_ms(), total);
  for (size_t chunk : {1, 7, 1000}) {
    const StopFinder g = Find(hike, chunk);
    ASSERT_EQ(g.count(), f.count());
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(g.stops()[i].start_ms, f.stops()[i].start_ms);
      EXPECT_EQ(g.stops()[i].lat, f.stops()[i].lat);
      EXPECT_EQ(g.stops()[i].lon, f.stops()[i].lon);
    }
  }
  EXPECT_EQ(Find(test::PointsOf(test::CityWalk().records), 100).count(), 0u);
  EXPECT_EQ(Find(test::PointsOf(test::Train().records), 100).count(), 0u);
}

// The mean position of a stop across 180 degrees lies near 180 degrees;
// a receiver creeping at 0.3 m/s stays put, by the rule.
TEST(StopFinder, AcrossTheAntimeridianAndCreeping) {
  std::vector<TrackPoint> points;
  for (int64_t i = 0; i < 300; ++i) {
    points.push_back(TrackPoint{i * 1000, static_cast<uint64_t>(i), i == 0, -1,
                                -160000, i % 2 == 0 ? 1799999 : -1799999, -1});
  }
  StopFinder f = Find(points, 64);
  ASSERT_EQ(f.count(), 1u);
  EXPECT_EQ(f.stops()[0].lat, -160000);
  EXPECT_GE(std::abs(f.stops()[0].lon), 1799999);
  points.clear();
  for (int64_t i = 0; i < 400; ++i) {  // 0.3 m/s: 120 m in 400 s
    points.push_back(TrackPoint{i * 1000, static_cast<uint64_t>(i), i == 0, -1,
                                static_cast<int32_t>(i * 27 / 1000), 100000, -1});
  }
  EXPECT_EQ(Find(points, 64).count(), 1u);
}

}  // namespace
}  // namespace conv
