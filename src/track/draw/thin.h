// Thinning a track for a picture whose bounds are known only at the end.
//
// The thinner keeps a point when it lies farther than the tolerance from the
// last point kept (in either direction, longitude scaled by the cosine of the
// picture's middle latitude, and unwrapped: followed the short way round
// from each point to the next, so that a track across 180 degrees is near
// itself on both sides); points in between would change the drawing by
// less than that. The tolerance starts at 0 (only repeated positions go) and
// grows two ways while the track streams in: the sink raises it to a fraction
// of a pixel of the extent seen so far (the final extent is no smaller), and
// whenever the kept points reach the cap it doubles, thinning them again,
// until at most half the cap remain. So memory is bounded by the cap, and the
// drawing is exact to the tolerance.
//
// A track that jumps about (noise, or points far apart) has few points near
// the last one kept, so a larger tolerance hardly thins it. Once doubling
// would take the tolerance past the most that the sink allows (a couple of
// pixels), the thinner keeps every other point instead, and from then on
// every other one of those it would keep, and so on: such a track is drawn
// from an even sample of its points rather than from a handful.
//
// A segment's first point starts a new line, unless it lies within the
// tolerance of the last point kept: then the join is too short to see and
// the line goes on. A segment's first point left out by sampling makes the
// next point kept start the line.

#ifndef CONV_TRACK_DRAW_THIN_H_
#define CONV_TRACK_DRAW_THIN_H_

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "track/point.h"

namespace conv {

struct ThinPoint {
  int64_t ms;
  int64_t lon_u;  // the unwrapped longitude, 1/10000 degree
  int32_t lat;    // 1/10000 degree
  int32_t lon;    // the longitude as stored: lon_u less whole turns
  bool starts_line;
  uint8_t level;    // of detail, for a picture that has levels
  int32_t kmh10;    // the speed there, tenths of km/h, where known; else -1
  uint64_t record;  // the index of its record
};

class TrackThinner {
 public:
  static constexpr size_t kDefaultMaxKept = 1 << 17;

  explicit TrackThinner(size_t max_kept = kDefaultMaxKept);

  // Takes the next point, p, whose unwrapped longitude is lon_u.
  void Add(const TrackPoint& p, int64_t lon_u) {
    if (!kept_.empty()) {
      const ThinPoint& k = kept_.back();
      const double dy = std::abs(static_cast<double>(p.lat) - k.lat);
      const double dx = std::abs(static_cast<double>(lon_u - k.lon_u)) * lon_scale_;
      if (dy <= tol_ && dx <= tol_) return;
      if (stride_ > 1 && ++passed_ < stride_) {
        gap_ = gap_ || p.starts_segment;
        return;
      }
      passed_ = 0;
    }
    kept_.push_back(ThinPoint{p.ms, lon_u, p.lat, p.lon,
                              p.starts_segment || gap_ || kept_.empty(), 0, -1,
                              p.record});
    gap_ = false;
    if (kept_.size() >= max_kept_) Coarsen();
  }

  // Sets the longitude scale, raises the tolerance (in 1/10000 degree of
  // latitude) to tol if it is lower, and sets the most that doubling may
  // take it to (no limit at first). Points already kept stay.
  void Adjust(double lon_scale, double tol, double max_tol) {
    lon_scale_ = lon_scale;
    if (tol > tol_) tol_ = tol;
    max_tol_ = max_tol;
  }

  // Adjust(), then thins the points kept so far to the new values.
  void Rethin(double lon_scale, double tol, double max_tol);

  // Sets the unwrapped longitude of every point kept to its longitude as
  // stored (for a picture of the longitudes as stored).
  void UseStoredLongitudes() {
    for (ThinPoint& p : kept_) p.lon_u = p.lon;
  }

  const std::vector<ThinPoint>& points() const { return kept_; }
  std::vector<ThinPoint>& points() { return kept_; }
  double tolerance() const { return tol_; }
  // 1, or the sampling step once the tolerance has reached its limit.
  uint64_t stride() const { return stride_; }

 private:
  void Coarsen();
  void Halve();

  size_t max_kept_;
  double lon_scale_ = 1;
  double tol_ = 0;
  double max_tol_ = HUGE_VAL;
  uint64_t stride_ = 1;
  uint64_t passed_ = 0;  // points past the tolerance since the last kept
  bool gap_ = false;  // a segment's start was left out by sampling
  std::vector<ThinPoint> kept_;
};

}  // namespace conv

#endif  // CONV_TRACK_DRAW_THIN_H_
