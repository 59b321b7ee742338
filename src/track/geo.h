// Distances on the Earth, a sphere of radius kEarthRadius.

#ifndef CONV_TRACK_GEO_H_
#define CONV_TRACK_GEO_H_

#include <cmath>
#include <cstdint>

namespace conv {

// The mean radius of the Earth, in metres.
constexpr double kEarthRadius = 6371008.8;

// Radians in 1/10000 degree.
constexpr double kRadiansPerUnit = 3.14159265358979323846 / 180 / 10000;

// The metres in 1/10000 degree of a great circle.
constexpr double kMetresPerUnit = kEarthRadius * kRadiansPerUnit;

// 360 degrees in 1/10000 degree.
constexpr int64_t kUnitsPerTurn = 3600000;

// The difference of two longitudes in 1/10000 degree, the short way round:
// within +-180 degrees, so that a step across 180 degrees stays small.
inline int64_t LonStep(int32_t lon1, int32_t lon2) {
  int64_t d = static_cast<int64_t>(lon2) - lon1;
  if (d > 1800000) d -= 3600000;
  if (d < -1800000) d += 3600000;
  return d;
}

// The great-circle distance in metres between two positions in 1/10000
// degree, by the haversine formula.
double GreatCircle(int32_t lat1, int32_t lon1, int32_t lat2, int32_t lon2);

// The cosine of a latitude in 1/10000 degree, to within 10^-15: from a
// table of the cosines and sines of multiples of kCosStep units, turned by
// the rest with short series.
double CosLatitude(int32_t lat);

// GreatCircle() computed faster, given the cosines of both latitudes
// (CosLatitude): with series for short distances, to within a part in 10^9.
double FastGreatCircle(int32_t lat1, int32_t lon1, double cos1, int32_t lat2,
                       int32_t lon2, double cos2);

}  // namespace conv

#endif  // CONV_TRACK_GEO_H_
