// The distance of a track as its user means it, above the noise of its
// fixes.
//
// Summing every step between fixes a second apart sums the receiver's
// jitter of a few metres and the staircase of the records' 1/10000-degree
// grid (11 m of latitude): a walk reads half as long again as it was, or
// more. So the distance is taken over legs instead: within each segment, a
// leg runs from its anchor (at first the segment's first point) to the
// first later point at least kDistanceLegM (30) metres away (great-circle),
// about three times the grid, which becomes the next anchor; the segment's
// last point closes its last, shorter leg. Noise of a few metres changes a
// leg by a fraction of a metre, and a receiver standing still adds nothing
// until its fixes wander that far.
//
// Between segments, where time moved on by more than the segment gap, the
// track has no fixes (a tunnel, the logger off): the straight line from a
// segment's last point to the next one's first is the distance across the
// gap, summed apart. Where time went backwards instead, nothing is added.
//
// The points come in track order, their starts_segment settled; the sums do
// not depend on how they are handed over. A point's step_m, where known,
// spares measuring the step from the point before.

#ifndef CONV_TRACK_ANALYSIS_DISTANCE_H_
#define CONV_TRACK_ANALYSIS_DISTANCE_H_

#include <cstddef>
#include <cstdint>
#include <limits>

#include "track/point.h"

namespace conv {

constexpr int kDistanceLegM = 30;

class TrackDistance {
 public:
  // A leg from the time of its anchor to that of its end; none when metres
  // is 0.
  struct Leg {
    int64_t from_ms = 0, to_ms = 0;
    double metres = 0;
  };

  // Takes the next point and returns the leg that it closes: within a
  // segment, the leg that ends at it; at the first point of a segment, the
  // last leg of the segment before (ending at that segment's last point).
  Leg Add(const TrackPoint& p) {
    if (!any_ || p.starts_segment) return Start(p);
    if (p.lat == last_.lat && p.lon == last_.lon) {
      last_.ms = p.ms;  // a step of 0: the leg goes on
      return Leg();
    }
    // The step from the point before, when it is the anchor and measured.
    const double d = anchor_is_last_ && p.step_m >= 0 ? p.step_m : FromAnchor(p);
    last_ = Place{p.lat, p.lon, kUnknownCos, p.ms};
    anchor_is_last_ = false;
    if (d < kDistanceLegM) return Leg();
    const Leg leg{anchor_.ms, p.ms, d};
    metres_ += d;
    anchor_ = last_;
    anchor_is_last_ = true;
    return leg;
  }
  void Add(const TrackPoint* points, size_t n) {
    for (const TrackPoint* p = points; p != points + n; ++p) Add(*p);
  }

  // The last leg of the track, open: from the anchor to the last point.
  Leg OpenLeg() const;

  // Along the segments, the open leg included.
  double metres() const { return metres_ + OpenLeg().metres; }
  // Across the gaps between segments, and how many gaps.
  double gap_metres() const { return gap_metres_; }
  uint64_t gaps() const { return gaps_; }

 private:
  struct Place {
    int32_t lat = 0, lon = 0;
    double cos_lat = 1;  // kUnknownCos until it is needed
    int64_t ms = 0;
  };
  static constexpr double kUnknownCos = std::numeric_limits<double>::quiet_NaN();
  // The great-circle distance from a to b.
  static double To(Place* a, Place* b);
  // The first point of a segment.
  Leg Start(const TrackPoint& p);
  // The distance from the anchor to p, or 0 when it is surely below a leg.
  double FromAnchor(const TrackPoint& p);

  bool any_ = false;
  Place anchor_, last_;
  bool anchor_is_last_ = false;
  double metres_ = 0;
  double gap_metres_ = 0;
  uint64_t gaps_ = 0;
};

}  // namespace conv

#endif  // CONV_TRACK_ANALYSIS_DISTANCE_H_
