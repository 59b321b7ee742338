// The distance of a track: within a few per cent of the path that the
// realistic tracks really went, whatever their noise; the legs as a plain
// reference takes them; gaps and steps back.

#include "track/analysis/distance.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include <gtest/gtest.h>

#include "dump_text.h"
#include "realistic.h"
#include "track/analysis/glitches.h"
#include "track/test_util.h"

namespace conv {
namespace {

// The points of records that a filter keeps, chunk at a time.
std::vector<TrackPoint> Kept(const std::vector<data>& records, size_t chunk = SIZE_MAX) {
  const std::vector<TrackPoint> points = test::PointsOf(records);
  std::vector<TrackPoint> kept;
  std::vector<Glitch> glitches;
  GlitchFilter filter(kDefaultGapMs);
  for (size_t i = 0; i < points.size(); i += chunk) {
    filter.Add(points.data() + i, std::min(chunk, points.size() - i), &kept, &glitches);
  }
  filter.Finish(&kept, &glitches);
  return kept;
}

TrackDistance Measure(const std::vector<TrackPoint>& points, size_t chunk = SIZE_MAX) {
  TrackDistance d;
  for (size_t i = 0; i < points.size(); i += chunk) {
    d.Add(points.data() + i, std::min(chunk, points.size() - i));
  }
  return d;
}

// Every realistic track, glitches and all: within 6 % of the path it went
// with fixes, and the straight line across the tunnel within 10 % of the
// tunnel's length (it bends). Summing every step instead reads a walk 50 to
// 100 % longer.
TEST(TrackDistance, WithinAFewPerCentOfTheTruePath) {
  for (const test::Fixture& t :
       {test::CityWalk(), test::Hike(), test::TunnelDrive(), test::GlitchyRide(),
        test::Train(), test::Plane(), test::Ferry()}) {
    SCOPED_TRACE(t.name);
    const TrackDistance d = Measure(Kept(t.records));
    std::printf("%-7s true %9.0f m, measured %9.0f m (%+.1f %%); across gaps %.0f m of %.0f\n",
                t.name.c_str(), t.true_metres, d.metres(),
                100 * (d.metres() / t.true_metres - 1), d.gap_metres(), t.dark_metres);
    EXPECT_NEAR(d.metres(), t.true_metres, 0.06 * t.true_metres);
    // A straight line across a tunnel that bends; noise across nights.
    EXPECT_NEAR(d.gap_metres(), t.dark_metres, 0.1 * t.dark_metres + 50);
    EXPECT_EQ(d.gaps(), t.name == "tunnel" ? 1u : t.name == "hike" ? 2u : 0u);
  }
}

// The legs as a plain reference takes them, by the haversine formula,
// however the points are handed over; a step back in time adds nothing
// across it.
TEST(TrackDistance, LegsOfThirtyMetres) {
  std::vector<data> walk = CityWalk(2000, 3, 700);  // a break of 20 minutes
  for (size_t i = 1400; i < walk.size(); ++i) walk[i].Time -= 7200;  // then back
  const Distances want = PlainDistances(walk);
  ASSERT_EQ(want.gaps, 1);
  const std::vector<TrackPoint> points = Kept(walk);
  ASSERT_EQ(points.size(), walk.size());
  for (size_t chunk : {1, 3, 500, 2000}) {
    SCOPED_TRACE(chunk);
    const TrackDistance d = Measure(points, chunk);
    EXPECT_NEAR(d.metres(), want.along, want.along * 1e-9);
    EXPECT_NEAR(d.gap_metres(), want.across, want.across * 1e-9);
    EXPECT_EQ(d.gaps(), 1u);
  }
}

// A receiver standing still adds nothing while its fixes wander a few
// metres; a track of one point has no distance.
TEST(TrackDistance, StandingStillAddsNothing) {
  test::TrackMaker m(3, 48.2, 16.37, 1720000000);
  m.Stand(3600);
  EXPECT_EQ(Measure(Kept(m.fixture().records)).metres(), 0);
  EXPECT_EQ(Measure(Kept({data{1720000000, 0, 482000, 163700, 0}})).metres(), 0);
  EXPECT_EQ(Measure({}).metres(), 0);
}

}  // namespace
}  // namespace conv
