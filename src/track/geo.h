// Distances on the Earth, a sphere of radius kEarthRadius.

#ifndef CONV_TRACK_GEO_H_
#define CONV_TRACK_GEO_H_

#include <climits>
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

// A length in nanometres, summed exactly: the sum of lengths does not depend
// on the order in which they are added.
using ExactLength = unsigned __int128;

// The length of a path, summed step by step: GreatCircle() of each pair of
// successive positions, computed faster (CosLatitude, and series for short
// steps) to within a part in 10^9 of each step, and rounded to the
// nanometre, so that the length of a path is the same however it is cut
// into parts measured apart (Skip).
class PathLength {
 public:
  // Adds the step from the last position to (lat, lon); the first position
  // of a path, and one with starts_path, adds nothing.
  void Add(int32_t lat, int32_t lon, bool starts_path) {
    if (!started_ || starts_path) {
      started_ = true;
    } else if (lat != lat_ || lon != lon_) {
      // At most half the Earth's circumference: 2e16 nm.
      length_ += static_cast<uint64_t>(Step(lat, lon) * 1e9 + 0.5);
    }
    lat_ = lat;
    lon_ = lon;
  }

  // Adds a length measured apart, along a path that ends at (lat, lon).
  void Skip(ExactLength length, int32_t lat, int32_t lon) {
    length_ += length;
    started_ = true;
    lat_ = lat;
    lon_ = lon;
  }

  ExactLength length() const { return length_; }
  double metres() const { return static_cast<double>(length_) / 1e9; }

 private:
  double Step(int32_t lat, int32_t lon);

  bool started_ = false;
  int32_t lat_ = 0, lon_ = 0;
  int32_t cos_key_ = INT32_MIN;  // cos_ is the cosine of this latitude
  double cos_ = 1;
  ExactLength length_ = 0;
};

}  // namespace conv

#endif  // CONV_TRACK_GEO_H_
