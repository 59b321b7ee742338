/*
 * Compacts the kept points in place, the first always staying, either by distance or by dropping
 * every other one, with Coarsen() choosing between them.
 */
#include "track/draw/thin.h"

#include <algorithm>

namespace conv {

// At least 2, since Halve() never goes below one point and Coarsen() would loop forever on a cap
// of 1.
TrackThinner::TrackThinner(size_t max_kept)
    : max_kept_(std::max<size_t>(max_kept, 2)) {
  kept_.reserve(max_kept_);
}

void TrackThinner::Rethin(double lon_scale, double tol, double max_tol) {
  Adjust(lon_scale, tol, max_tol);
  if (kept_.empty()) return;
  size_t n = 1;
  for (size_t i = 1; i < kept_.size(); ++i) {
    const ThinPoint& k = kept_[n - 1];
    const ThinPoint& p = kept_[i];
    const double dy = std::abs(static_cast<double>(p.lat) - k.lat);
    const double dx = std::abs(static_cast<double>(p.lon_u - k.lon_u)) * lon_scale_;
    if (dy <= tol_ && dx <= tol_) continue;
    kept_[n++] = p;
  }
  kept_.resize(n);
}

void TrackThinner::Halve() {
  stride_ *= 2;
  size_t n = 1;
  bool gap = false;
  for (size_t i = 1; i < kept_.size(); ++i) {
    if (i % 2 == 1) {
      // A dropped line start passes to the next point kept: of points 0 to 4, point 2 inherits
      // 1's.
      gap = gap || kept_[i].starts_line;
      continue;
    }
    kept_[n] = kept_[i];
    kept_[n++].starts_line |= gap;
    gap = false;
  }
  gap_ = gap_ || gap;
  kept_.resize(n);
}

void TrackThinner::Coarsen() {
  do {
    // The floor of 1 gets a zero tolerance growing: 0, 1, 2, 4.
    const double tol = std::max(2 * tol_, 1.0);
    if (tol <= max_tol_) {
      Rethin(lon_scale_, tol, max_tol_);
    } else {
      Halve();
    }
  } while (kept_.size() > max_kept_ / 2);
}

}  // namespace conv
