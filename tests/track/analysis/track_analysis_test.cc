/*
 * Runs the track of each fixture through TrackAnalysis and holds the outcome against the truth the
 * fixture carries. Analyse feeds the points in batches, with one AnalysisOutput passed to each
 * call, and folds points and speed legs into a Result. Totals and output are read only after
 * Finish. The test prints a line per track, then checks it with tolerances.
 */
#include "track/analysis/track_analysis.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "realistic.h"

namespace conv {
namespace {

// What the analysis of a whole track gives, summed up.
struct Result {
  std::vector<AnalysedPoint> points;
  std::vector<SpeedLeg> speed_legs;
  double distance_m = 0;
  int64_t moving_ms = 0;
  double fastest_kmh = 0;
  std::vector<test::Span> stops;
};

// The batch must be at least 1, or the loop never advances. With the default, 2500 points go in as
// 1000, 1000 and 500.
Result Analyse(const std::vector<TrackPoint>& points, size_t batch = 1000) {
  TrackAnalysis a;
  AnalysisOutput out;
  for (size_t i = 0; i < points.size(); i += batch) {
    a.Add(points.data() + i, std::min(batch, points.size() - i), &out);
  }
  a.Finish(&out);
  Result r;
  r.points = out.points;
  r.speed_legs = out.speed_legs;
  r.distance_m = a.distance_m();
  r.moving_ms = a.moving_ms();
  for (const SpeedLeg& l : out.speed_legs) {
    // Metres per millisecond times 3600 is km/h: 100 m in 20,000 ms give 18. Legs that are not
    // full do not count towards the fastest.
    if (l.full) r.fastest_kmh = std::max(r.fastest_kmh, l.metres * 3600 / l.moving_ms);
  }
  for (size_t i = 0; i < r.points.size(); ++i) {
    if (r.points[i].state != PointState::kStopped) continue;
    // A stopped point after one that is not stopped opens a span, and later ones move its end.
    // Points stopped at 5000, 6000 and 7000 ms make one span from 5000 to 7000; a lone one makes a
    // span of no length.
    if (i == 0 || r.points[i - 1].state != PointState::kStopped) {
      r.stops.push_back(test::Span{r.points[i].point.ms, r.points[i].point.ms});
    }
    r.stops.back().to_ms = r.points[i].point.ms;
  }
  return r;
}

// Every realistic track against its truth: the distance within 5 %, the
// time moving within 3 %, the fastest speed leg within 15 % of the top
// speed, and each stop found where it was.
TEST(TrackAnalysisTest, RealisticTracksAgainstTheirTruth) {
  for (const test::NamedFixture& named : test::AllFixtures()) {
    const test::Fixture f = named.make();
    const Result r = Analyse(test::PointsOf(f.records));
    // Printed before the checks, so the figures show even when a check fails. The tests for zero
    // avoid dividing by a truth of nothing.
    std::printf("%-12s distance %9.0f m of %9.0f (%+5.1f %%)  moving %6lld s of %6lld (%+5.1f %%)"
                "  fastest %6.1f km/h of %6.1f (%+5.1f %%)  stops %zu of %zu\n",
                f.name.c_str(), r.distance_m, f.true_metres,
                f.true_metres > 0 ? 100 * (r.distance_m / f.true_metres - 1) : 0.0,
                static_cast<long long>(r.moving_ms / 1000),
                static_cast<long long>(f.moving_ms / 1000),
                f.moving_ms > 0 ? 100.0 * (static_cast<double>(r.moving_ms) / f.moving_ms - 1) : 0.0,
                r.fastest_kmh, f.top_speed * 3.6,
                f.top_speed > 0 ? 100 * (r.fastest_kmh / (f.top_speed * 3.6) - 1) : 0.0,
                r.stops.size(), f.stops.size());
    SCOPED_TRACE(f.name);
    if (f.true_metres > 0) {
      EXPECT_NEAR(r.distance_m, f.true_metres, 0.05 * f.true_metres);
      EXPECT_NEAR(static_cast<double>(r.moving_ms), static_cast<double>(f.moving_ms),
                  0.03 * static_cast<double>(f.moving_ms));
      EXPECT_NEAR(r.fastest_kmh, f.top_speed * 3.6, 0.15 * f.top_speed * 3.6);
    } else {
      // Nonsense: no plausible movement at all.
      EXPECT_EQ(r.distance_m, 0);
      EXPECT_EQ(r.moving_ms, 0);
      EXPECT_TRUE(r.speed_legs.empty());
    }
    // The loop below indexes both lists by the fixture's count, so a mismatch must end the test
    // here; the fixtures after this one are then not checked.
    ASSERT_EQ(r.stops.size(), f.stops.size());
    for (size_t i = 0; i < f.stops.size(); ++i) {
      // Found within a minute of where it began and ended.
      EXPECT_NEAR(r.stops[i].from_ms, f.stops[i].from_ms, 60000) << "stop " << i;
      EXPECT_NEAR(r.stops[i].to_ms, f.stops[i].to_ms, 60000) << "stop " << i;
    }
  }
}

}  // namespace
}  // namespace conv
