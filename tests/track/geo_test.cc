// Distances on the sphere.

#include "track/geo.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

#include <gtest/gtest.h>

namespace conv {
namespace {

TEST(TrackGeo, GreatCircleDistances) {
  const double pi = 3.14159265358979323846;
  struct Case {
    int32_t lat1, lon1, lat2, lon2;
    double metres;
  };
  const Case cases[] = {
      {0, 0, 10000, 0, kEarthRadius * pi / 180},      // a degree of meridian
      {0, 0, 900000, 0, kEarthRadius * pi / 2},       // equator to pole
      {0, 0, 0, 1800000, kEarthRadius * pi},          // antipodes
      {0, 1799999, 0, -1799999, 2 * kMetresPerUnit},  // across 180 degrees
      {600000, 0, 600000, 10000,                      // at 60 degrees north
       2 * kEarthRadius * std::asin(0.5 * std::sin(pi / 360))},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(GreatCircle(c.lat1, c.lon1, c.lat2, c.lon2), c.metres,
                c.metres * 1e-12);
  }
}

TEST(TrackGeo, CosLatitudeFromTheTable) {
  for (int32_t lat = -900000; lat <= 900000; lat += 7) {
    ASSERT_NEAR(CosLatitude(lat), std::cos(lat * kRadiansPerUnit), 1e-15)
        << lat;
  }
}

// The fast formula agrees with the haversine formula, for steps from a unit
// to half the globe, across 180 degrees too.
TEST(TrackGeo, FastGreatCircleAgreesWithTheHaversine) {
  std::mt19937 rng(3);
  std::uniform_int_distribution<int32_t> lat_d(-900000, 900000),
      lon_d(-1800000, 1800000);
  for (int32_t scale : {1, 30, 1000, 100000, 1800000}) {
    std::uniform_int_distribution<int32_t> step(-scale, scale);
    int32_t lat = lat_d(rng), lon = lon_d(rng);
    for (int i = 0; i < 20000; ++i) {
      const int32_t nlat = std::clamp(lat + step(rng), -900000, 900000);
      int32_t nlon = lon + step(rng);
      if (nlon > 1800000) nlon -= 3600000;  // wrap across 180 degrees
      if (nlon < -1800000) nlon += 3600000;
      const double expected = GreatCircle(lat, lon, nlat, nlon);
      ASSERT_NEAR(FastGreatCircle(lat, lon, CosLatitude(lat), nlat, nlon,
                                  CosLatitude(nlat)),
                  expected, expected * 1e-9 + 1e-9)
          << scale << " " << i;
      lat = nlat;
      lon = nlon;
    }
  }
}

}  // namespace
}  // namespace conv
