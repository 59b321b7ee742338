// The distance of a track as its user means it, above the noise of its
// fixes.
//
// Summing every step between fixes a second apart sums the receiver's
// jitter of a few metres and the staircase of the records' 1/10000-degree
// grid (11 m of latitude): a walk reads 50 to 70 % longer than it was. So
// the distance is taken over legs instead: within each segment, a leg runs
// from its anchor (at first the segment's first point) to the first later
// point at least kDistanceLegM metres away (great-circle), which becomes the
// next anchor; the segment's last point closes its last, shorter leg. Noise
// of a few metres changes a leg of kDistanceLegM by a fraction of a metre,
// and a receiver standing still adds nothing until it drifts that far.
//
// Between segments, where time moved on by more than the segment gap, the
// track has no fixes (a tunnel, the logger off): the straight line from a
// segment's last point to the next one's first is the distance across the
// gap, summed apart. Where time went backwards instead, nothing is added.
//
// The points come in track order, their starts_segment settled; the sums do
// not depend on how they are handed over. A point's step_m, where known,
// spares measuring the step from the point before.

#ifndef CONV_TRACK_DISTANCE_H_
#define CONV_TRACK_DISTANCE_H_

#include <cstddef>
#include <cstdint>

#include "track/point.h"

namespace conv {

constexpr int kDistanceLegM = 30;

class TrackDistance {
 public:
  void Add(const TrackPoint* points, size_t n);

  // Along the segments, the open leg of the last one included.
  double metres() const;
  // Across the gaps between segments, and how many gaps.
  double gap_metres() const { return gap_metres_; }
  uint64_t gaps() const { return gaps_; }

 private:
  struct Place {
    int32_t lat = 0, lon = 0;
    double cos_lat = 1;  // NaN until it is needed
  };
  // The great-circle distance from a to b.
  static double To(Place* a, Place* b);

  bool any_ = false;
  Place anchor_, last_;
  int64_t last_ms_ = 0;
  bool anchor_is_last_ = false;
  double metres_ = 0;
  double gap_metres_ = 0;
  uint64_t gaps_ = 0;
};

}  // namespace conv

#endif  // CONV_TRACK_DISTANCE_H_
