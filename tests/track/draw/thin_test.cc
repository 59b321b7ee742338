// The thinning of long tracks.

#include "track/draw/thin.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace conv {
namespace {

TrackPoint Point(int64_t ms, int32_t lat, int32_t lon, bool starts = false) {
  return TrackPoint{ms, 0, starts, -1, lat, lon, -1};
}

TEST(TrackThinner, ZeroToleranceDropsOnlyRepeats) {
  TrackThinner thin;
  const TrackPoint points[] = {Point(0, 5, 5, true), Point(1, 5, 5),
                               Point(2, 6, 5), Point(3, 6, 5, true),
                               Point(4, 6, 4)};
  for (const TrackPoint& p : points) thin.Add(p, p.lon);
  std::vector<int64_t> kept;
  for (const ThinPoint& p : thin.points()) kept.push_back(p.ms);
  // The segment starting at ms 3 is where the last kept point is: its line
  // goes on from there.
  EXPECT_EQ(kept, (std::vector<int64_t>{0, 2, 4}));
  EXPECT_TRUE(thin.points()[0].starts_line);
  EXPECT_FALSE(thin.points()[2].starts_line);
}

// However long the track, the thinner keeps at most its cap, and every point
// lies within twice the tolerance of the last kept point before it: each
// thinning moves the drawing by at most its tolerance, and the tolerances
// double.
TEST(TrackThinner, KeepsAtMostItsCapWithinTheTolerance) {
  constexpr size_t kCap = 1000;
  for (bool segments : {false, true}) {
    TrackThinner thin(kCap);
    std::mt19937 rng(11);
    std::uniform_int_distribution<int32_t> step(-40, 40);
    std::vector<TrackPoint> all;
    int32_t lat = 0, lon = 0;
    size_t most = 0;
    for (int64_t i = 0; i < 200000; ++i) {
      lat += step(rng);
      lon += step(rng);
      all.push_back(Point(i, lat, lon, i == 0 || (segments && i % 7 == 0)));
      thin.Add(all.back(), lon);
      most = std::max(most, thin.points().size());
    }
    EXPECT_LT(most, kCap);
    const std::vector<ThinPoint>& kept = thin.points();
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(kept[0].ms, 0);
    const double limit = 2 * thin.tolerance();
    size_t k = 0;
    for (const TrackPoint& p : all) {
      while (k + 1 < kept.size() && kept[k + 1].ms <= p.ms) ++k;
      ASSERT_LE(std::abs(p.lat - kept[k].lat), limit) << p.ms;
      ASSERT_LE(std::abs(p.lon - kept[k].lon), limit) << p.ms;
    }
  }
}

// A track that jumps about cannot be thinned by distance: once the
// tolerance is at its limit the thinner samples, so the points it keeps
// still cover the track's extent, and each segment still starts a line.
TEST(TrackThinner, SamplesATrackThatJumpsAbout) {
  constexpr size_t kCap = 1000;
  TrackThinner thin(kCap);
  thin.Adjust(1, 0, 64);
  std::mt19937 rng(13);
  std::uniform_int_distribution<int32_t> pos(-100000, 100000);
  size_t most = 0;
  for (int64_t i = 0; i < 200000; ++i) {
    const TrackPoint p = Point(i, pos(rng), pos(rng), i % 1000 == 0);
    thin.Add(p, p.lon);
    most = std::max(most, thin.points().size());
  }
  EXPECT_LT(most, kCap);
  EXPECT_GE(thin.points().size(), kCap / 4);
  EXPECT_LE(thin.tolerance(), 64);
  EXPECT_GT(thin.stride(), 1u);
  int32_t lo = INT32_MAX, hi = INT32_MIN;
  size_t starts = 0;
  for (const ThinPoint& p : thin.points()) {
    lo = std::min(lo, p.lat);
    hi = std::max(hi, p.lat);
    starts += p.starts_line;
  }
  EXPECT_GT(hi - lo, 190000);
  // 200 segments: each start kept, or the next point kept in its stead.
  EXPECT_EQ(starts, 200u);
}

}  // namespace
}  // namespace conv
