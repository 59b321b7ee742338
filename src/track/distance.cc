#include "track/distance.h"

#include <cmath>
#include <cstdlib>

#include "track/geo.h"

namespace conv {

double TrackDistance::To(Place* a, Place* b) {
  if (std::isnan(a->cos_lat)) a->cos_lat = CosLatitude(a->lat);
  if (std::isnan(b->cos_lat)) b->cos_lat = CosLatitude(b->lat);
  return FastGreatCircle(a->lat, a->lon, a->cos_lat, b->lat, b->lon, b->cos_lat);
}

TrackDistance::Leg TrackDistance::Add(const TrackPoint& p) {
  if (any_ && !p.starts_segment && p.lat == last_.lat && p.lon == last_.lon) {
    last_.ms = p.ms;  // a step of 0: the leg goes on
    return Leg();
  }
  Place here{p.lat, p.lon, NAN, p.ms};
  if (!any_ || p.starts_segment) {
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
  // The step from the point before, when it is the anchor and measured.
  double d = anchor_is_last_ ? p.step_m : -1;
  if (d < 0) {
    // The great circle is no longer than the way along the meridian and
    // then along the parallel: below kDistanceLegM by that much, the leg
    // goes on without measuring (the margin covers the distance's own
    // error).
    const double dy = std::abs(static_cast<double>(p.lat) - anchor_.lat);
    const double dx = std::abs(static_cast<double>(LonStep(anchor_.lon, p.lon)));
    d = (dy + dx) * kMetresPerUnit < kDistanceLegM * (1 - 1e-6) ? 0 : To(&anchor_, &here);
  }
  last_ = here;
  anchor_is_last_ = false;
  if (d < kDistanceLegM) return Leg();
  const Leg leg{anchor_.ms, p.ms, d};
  metres_ += d;
  anchor_ = here;
  anchor_is_last_ = true;
  return leg;
}

TrackDistance::Leg TrackDistance::OpenLeg() const {
  if (!any_ || anchor_is_last_) return Leg();
  Place a = anchor_, b = last_;
  return Leg{a.ms, b.ms, To(&a, &b)};
}

}  // namespace conv
