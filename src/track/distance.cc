#include "track/distance.h"

#include <cstdlib>

#include "track/geo.h"

namespace conv {

double TrackDistance::To(const Place& a, const Place& b) const {
  return FastGreatCircle(a.lat, a.lon, a.cos_lat, b.lat, b.lon, b.cos_lat);
}

void TrackDistance::Add(const TrackPoint* points, size_t n) {
  for (const TrackPoint* p = points; p != points + n; ++p) {
    if (any_ && p->lat == last_.lat && p->lon == last_.lon && !p->starts_segment) {
      last_.ms = p->ms;
      continue;
    }
    Place here{p->ms, p->lat, p->lon, 1};
    // The cosine of a latitude already met is not computed again.
    here.cos_lat = any_ && p->lat == last_.lat     ? last_.cos_lat
                   : any_ && p->lat == anchor_.lat ? anchor_.cos_lat
                                                   : CosLatitude(p->lat);
    if (!any_ || p->starts_segment) {
      if (any_) {
        metres_ += To(anchor_, last_);  // the segment's last leg
        if (p->ms > last_.ms) {
          gap_metres_ += To(last_, here);
          ++gaps_;
        }
      }
      any_ = true;
      anchor_ = last_ = here;
      continue;
    }
    last_ = here;
    // The great circle is no longer than the way along the meridian and then
    // along the parallel: below kDistanceLegM by that much, the leg goes on
    // without measuring (the margin covers the distance's own error).
    const double dy = std::abs(static_cast<double>(p->lat) - anchor_.lat);
    const double dx = std::abs(static_cast<double>(LonStep(anchor_.lon, p->lon)));
    if ((dy + dx) * kMetresPerUnit < kDistanceLegM * (1 - 1e-6)) continue;
    const double d = To(anchor_, here);
    if (d < kDistanceLegM) continue;
    metres_ += d;
    anchor_ = here;
  }
}

double TrackDistance::metres() const {
  return any_ ? metres_ + To(anchor_, last_) : 0;
}

}  // namespace conv
