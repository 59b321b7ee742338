#include "track/geo.h"

#include <algorithm>
#include <cmath>

namespace conv {

namespace {

// Below this (radians), x - x^3/6 is sin x to a part in 10^14.
constexpr double kShort = 1e-3;

inline double Sine(double x) {
  return std::abs(x) < kShort ? x * (1 - x * x / 6) : std::sin(x);
}

// The table of CosLatitude: cosine and sine at every kCosStep units from
// -90 to 90 degrees.
constexpr int32_t kCosStep = 1024;
constexpr int32_t kCosHalf = 900000 / kCosStep + 1;  // entries each side of 0

struct CosTable {
  double cos[2 * kCosHalf + 1];
  double sin[2 * kCosHalf + 1];
  CosTable() {
    for (int32_t i = -kCosHalf; i <= kCosHalf; ++i) {
      const double a = static_cast<double>(i) * kCosStep * kRadiansPerUnit;
      cos[i + kCosHalf] = std::cos(a);
      sin[i + kCosHalf] = std::sin(a);
    }
  }
};

const CosTable& Table() {
  static const CosTable table;
  return table;
}

}  // namespace

double CosLatitude(int32_t lat) {
  const CosTable& t = Table();
  // lat = i * kCosStep + r with |r| <= kCosStep / 2; r is at most 9e-4
  // radians, where four terms of each series hold to 10^-17.
  const int32_t i =
      (lat + kCosHalf * kCosStep + kCosStep / 2) / kCosStep - kCosHalf;
  const double r = static_cast<double>(lat - i * kCosStep) * kRadiansPerUnit;
  const double r2 = r * r;
  const double cos_r = 1 - r2 / 2 * (1 - r2 / 12);
  const double sin_r = r * (1 - r2 / 6 * (1 - r2 / 20));
  return t.cos[i + kCosHalf] * cos_r - t.sin[i + kCosHalf] * sin_r;
}

double GreatCircle(int32_t lat1, int32_t lon1, int32_t lat2, int32_t lon2) {
  const double p1 = lat1 * kRadiansPerUnit, p2 = lat2 * kRadiansPerUnit;
  const double dp = (static_cast<double>(lat2) - lat1) * kRadiansPerUnit;
  const double dl = static_cast<double>(LonStep(lon1, lon2)) * kRadiansPerUnit;
  const double a =
      std::sin(dp / 2) * std::sin(dp / 2) +
      std::cos(p1) * std::cos(p2) * std::sin(dl / 2) * std::sin(dl / 2);
  return 2 * kEarthRadius * std::asin(std::min(1.0, std::sqrt(a)));
}

double FastGreatCircle(int32_t lat1, int32_t lon1, double cos1, int32_t lat2,
                       int32_t lon2, double cos2) {
  const double sy =
      Sine((static_cast<double>(lat2) - lat1) * (kRadiansPerUnit / 2));
  const double sx =
      Sine(static_cast<double>(LonStep(lon1, lon2)) * (kRadiansPerUnit / 2));
  const double a = sy * sy + cos1 * cos2 * sx * sx;
  // asin s = s + s^3/6 + 3s^5/40 ...: for a = s^2 below kShort^2 the first
  // two terms hold to a part in 10^13.
  if (a < kShort * kShort) {
    const double s = std::sqrt(a);
    return 2 * kEarthRadius * s * (1 + a / 6);
  }
  return 2 * kEarthRadius * std::asin(std::min(1.0, std::sqrt(a)));
}

}  // namespace conv
