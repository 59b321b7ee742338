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

void TrackDistance::Add(const TrackPoint* points, size_t n) {
  for (const TrackPoint* p = points; p != points + n; ++p) {
    if (any_ && p->lat == last_.lat && p->lon == last_.lon && !p->starts_segment) {
      continue;  // a step of 0: the leg goes on
    }
    Place here{p->lat, p->lon, NAN};
    if (!any_ || p->starts_segment) {
      if (any_) {
        metres_ += To(&anchor_, &last_);  // the segment's last leg
        if (p->ms > last_ms_) {
          gap_metres_ += To(&last_, &here);
          ++gaps_;
        }
      }
      any_ = true;
      anchor_ = last_ = here;
      last_ms_ = p->ms;
      anchor_is_last_ = true;
      continue;
    }
    // The step from the point before, when it is the anchor and measured.
    double d = anchor_is_last_ ? p->step_m : -1;
    if (d < 0) {
      // The great circle is no longer than the way along the meridian and
      // then along the parallel: below kDistanceLegM by that much, the leg
      // goes on without measuring (the margin covers the distance's own
      // error).
      const double dy = std::abs(static_cast<double>(p->lat) - anchor_.lat);
      const double dx = std::abs(static_cast<double>(LonStep(anchor_.lon, p->lon)));
      d = (dy + dx) * kMetresPerUnit < kDistanceLegM * (1 - 1e-6) ? 0
                                                                   : To(&anchor_, &here);
    }
    last_ = here;
    last_ms_ = p->ms;
    anchor_is_last_ = false;
    if (d < kDistanceLegM) continue;
    metres_ += d;
    anchor_ = here;
    anchor_is_last_ = true;
  }
}

double TrackDistance::metres() const {
  if (!any_) return 0;
  Place a = anchor_, b = last_;
  return metres_ + To(&a, &b);
}

}  // namespace conv
