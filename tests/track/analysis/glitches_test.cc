// The glitch filter: a table of the glitches that loggers record, the
// realistic tracks (glitches found where they were made, none in the rest,
// fast tracks kept whole), and decisions that do not depend on how the
// points arrive.

#include "track/analysis/glitches.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "realistic.h"
#include "record.h"
#include "track/segments.h"

namespace conv {
namespace {

struct Filtered {
  std::vector<TrackPoint> kept;
  std::vector<Glitch> glitches;
};

// The points through a filter, chunk at a time.
Filtered Filter(const std::vector<TrackPoint>& points, size_t chunk = SIZE_MAX) {
  Filtered f;
  GlitchFilter filter(kDefaultGapMs);
  for (size_t i = 0; i < points.size(); i += chunk) {
    const size_t n = std::min(chunk, points.size() - i);
    const size_t before = f.kept.size() + f.glitches.size();
    filter.Add(points.data() + i, n, &f.kept, &f.glitches);
    EXPECT_LE(f.kept.size() + f.glitches.size(), before + n + kGlitchHeld);
  }
  filter.Finish(&f.kept, &f.glitches);
  return f;
}

// "P12 T40": the records of the glitches and their kinds.
std::string Shown(const std::vector<Glitch>& glitches) {
  std::string s;
  for (const Glitch& g : glitches) {
    if (!s.empty()) s += ' ';
    s += (g.kind == GlitchKind::kTime ? "T" : "P") + std::to_string(g.point.record);
  }
  return s;
}

// A walk at 1.4 m/s, a fix a second, eastwards along a street of Vienna.
std::vector<data> Street(size_t n) {
  std::vector<data> r;
  for (uint32_t i = 0; i < n; ++i) {
    r.push_back(data{1720689120 + i, 0, 482085 + static_cast<int32_t>(i % 3),
                     163725 + static_cast<int32_t>(i * 19 / 10), 0});
  }
  return r;
}

TEST(GlitchFilter, TheGlitchesOfLoggers) {
  struct Case {
    const char* name;
    size_t n;
    void (*spoil)(std::vector<data>*);
    const char* glitches;
  };
  const Case cases[] = {
      {"clean", 100, [](std::vector<data>*) {}, ""},
      {"a fix at 0, 0", 100,
       [](std::vector<data>* r) { (*r)[40].Latitude = (*r)[40].Longitude = 0; }, "P40"},
      {"three fixes 2.5 km off", 100,
       [](std::vector<data>* r) {
         for (size_t i = 50; i < 53; ++i) (*r)[i].Latitude += 225;
       },
       "P50 P51 P52"},
      {"five fixes scattered", 100,
       [](std::vector<data>* r) {
         for (size_t i = 50; i < 55; ++i) (*r)[i].Longitude -= 3000 * (i - 48);
       },
       "P50 P51 P52 P53 P54"},
      {"six fixes off together are a place of their own", 100,
       [](std::vector<data>* r) {
         for (size_t i = 50; i < 56; ++i) (*r)[i].Latitude += 225;
       },
       ""},
      {"a lone fix 60 km off", 100,
       [](std::vector<data>* r) { (*r)[70].Latitude -= 5400; }, "P70"},
      {"a clock a day ahead", 100, [](std::vector<data>* r) { (*r)[30].Time += 86400; },
       "T30"},
      {"a clock a day behind", 100, [](std::vector<data>* r) { (*r)[30].Time -= 86400; },
       "T30"},
      {"a clock three seconds behind", 100,
       [](std::vector<data>* r) { (*r)[30].Time -= 3; }, "T30"},
      {"the first fix at 0, 0", 100,
       [](std::vector<data>* r) { (*r)[0].Latitude = (*r)[0].Longitude = 0; }, "P0"},
      {"the first two fixes off", 100,
       [](std::vector<data>* r) {
         (*r)[0].Latitude -= 2000;
         (*r)[1].Latitude -= 2000;
       },
       "P0 P1"},
      {"the last fix far", 100, [](std::vector<data>* r) { (*r)[99].Longitude += 9000; },
       "P99"},
      {"the first clock a day ahead", 100,
       [](std::vector<data>* r) { (*r)[0].Time += 86400; }, "T0"},
      {"a glitch, then a clock glitch", 100,
       [](std::vector<data>* r) {
         (*r)[60].Latitude = (*r)[60].Longitude = 0;
         (*r)[61].Time += 3600;
       },
       "P60 P61"},
      {"ten fixes at 2 km a second", 10,
       [](std::vector<data>* r) {
         for (size_t i = 0; i < r->size(); ++i) (*r)[i].Longitude += 3000 * i;
       },
       ""},
      {"two fixes far apart", 2, [](std::vector<data>* r) { (*r)[1].Latitude += 9000; },
       ""},
      {"one fix", 1, [](std::vector<data>* r) { (*r)[0].Latitude = 0; }, ""},
      {"no fix", 0, [](std::vector<data>*) {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<data> records = Street(c.n);
    c.spoil(&records);
    const std::vector<TrackPoint> points = test::PointsOf(records);
    const Filtered f = Filter(points);
    EXPECT_EQ(Shown(f.glitches), c.glitches);
    EXPECT_EQ(f.kept.size() + f.glitches.size(), points.size());
    // The points kept are in order, and form one segment: no clock jump
    // and no stray fix splits the street.
    for (size_t i = 0; i < f.kept.size(); ++i) {
      EXPECT_EQ(f.kept[i].starts_segment, i == 0) << i;
      if (i > 0) EXPECT_LT(f.kept[i - 1].record, f.kept[i].record);
    }
  }
}

// A gap in time is not a glitch, however far the track went meanwhile; nor
// is a short segment between two gaps, nor a new log that goes back in time.
TEST(GlitchFilter, BreaksInTimeAreNotGlitches) {
  std::vector<data> r = Street(60);
  std::vector<data> more = Street(60);
  for (data& d : more) {
    d.Time += 3600;  // an hour later, 50 km away
    d.Latitude += 4500;
  }
  r.insert(r.end(), more.begin(), more.begin() + 3);
  for (data& d : more) d.Time += 3600;
  r.insert(r.end(), more.begin(), more.end());
  std::vector<data> earlier = Street(40);  // a second log, of the day before
  for (data& d : earlier) d.Time -= 86400;
  r.insert(r.end(), earlier.begin(), earlier.end());
  const Filtered f = Filter(test::PointsOf(r));
  EXPECT_EQ(Shown(f.glitches), "");
  size_t segments = 0;
  for (const TrackPoint& p : f.kept) segments += p.starts_segment;
  EXPECT_EQ(segments, 4u);
}

// A garbage dump: positions all over the world, a second apart. Whatever
// the filter makes of it, every point is accounted for once, and some are
// kept.
TEST(GlitchFilter, GarbageIsAccountedFor) {
  std::mt19937 rng(5);
  std::uniform_int_distribution<int32_t> lat(-900000, 900000), lon(-1800000, 1800000);
  std::vector<data> r;
  for (uint32_t i = 0; i < 5000; ++i) r.push_back(data{1000000000 + i, 0, lat(rng), lon(rng), 0});
  const std::vector<TrackPoint> points = test::PointsOf(r);
  const Filtered f = Filter(points);
  EXPECT_EQ(f.kept.size() + f.glitches.size(), points.size());
  EXPECT_GT(f.kept.size(), 0u);
}

// The realistic tracks: the glitches made in the ride are found, of their
// kinds, and nothing else, in any track; the train, the plane and the
// ferry keep every fix.
TEST(GlitchFilter, RealisticTracks) {
  for (const test::Fixture& t :
       {test::CityWalk(), test::Hike(), test::TunnelDrive(), test::GlitchyRide(),
        test::Train(), test::Plane(), test::Ferry()}) {
    SCOPED_TRACE(t.name);
    const std::vector<TrackPoint> points = test::PointsOf(t.records);
    const Filtered f = Filter(points);
    EXPECT_EQ(Shown(f.glitches), t.glitches);
  }
}

// The decisions do not depend on how the points are handed over.
TEST(GlitchFilter, SameDecisionsHoweverThePointsArrive) {
  std::vector<data> records = test::GlitchyRide().records;
  records[0].Latitude = 0;  // a stray start too
  const std::vector<TrackPoint> points = test::PointsOf(records);
  const Filtered whole = Filter(points);
  ASSERT_EQ(whole.glitches.size(), 7u);
  for (size_t chunk : {1, 2, 7, 64, 1000}) {
    SCOPED_TRACE(chunk);
    const Filtered f = Filter(points, chunk);
    EXPECT_EQ(Shown(f.glitches), Shown(whole.glitches));
    ASSERT_EQ(f.kept.size(), whole.kept.size());
    for (size_t i = 0; i < f.kept.size(); ++i) {
      ASSERT_EQ(f.kept[i].record, whole.kept[i].record);
      ASSERT_EQ(f.kept[i].starts_segment, whole.kept[i].starts_segment);
    }
  }
}

}  // namespace
}  // namespace conv
