// The figures of a track's summary: segments, legs and speeds, the chart's
// buckets.

#include "track/analysis/figures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "track/geo.h"

namespace conv {
namespace {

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

}  // namespace
}  // namespace conv
