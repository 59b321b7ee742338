#include "track/analysis/distance.h"

#include <cmath>
#include <cstdlib>

#include "track/geo.h"

namespace conv {

double TrackDistance::To(Place* a, Place* b) {
  if (std::isnan(a->cos_lat)) a->cos_lat = CosLatitude(a->lat);
  if (std::isnan(b->cos_lat)) b->cos_lat = CosLatitude(b->lat);
  return FastGreatCircle(a->lat, a->lon, a->cos_lat, b->lat, b->lon, b->cos_lat);
}

TrackDistance::Leg TrackDistance::Start(const TrackPoint& p) {
  Place here{p.lat, p.lon, NAN, p.ms};
  Leg last;
  if (any_) {
    last = OpenLeg();  // the segment's last leg
    metres_ += last.metres;
    if (p.ms > last_.ms) {
      gap_metres_ += To(&last_, &here);
      ++gaps_;
    }
  }
  any_ = true;
  anchor_ = last_ = here;
  anchor_is_last_ = true;
  return last;
}

double TrackDistance::FromAnchor(const TrackPoint& p) {
  // The great circle is no longer than the way along the meridian and then
  // along the parallel: below kDistanceLegM by that much, the leg goes on
  // without measuring (the margin covers the distance's own error).
  const double dy = std::abs(static_cast<double>(p.lat) - anchor_.lat);
  const double dx = std::abs(static_cast<double>(LonStep(anchor_.lon, p.lon)));
  if ((dy + dx) * kMetresPerUnit < kDistanceLegM * (1 - 1e-6)) return 0;
  Place here{p.lat, p.lon, NAN, p.ms};
  return To(&anchor_, &here);
}

TrackDistance::Leg TrackDistance::OpenLeg() const {
  if (!any_ || anchor_is_last_) return Leg();
  Place a = anchor_, b = last_;
  return Leg{a.ms, b.ms, To(&a, &b)};
}

}  // namespace conv
