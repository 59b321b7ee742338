// Where a track's segments begin: after a point, the next begins a new
// segment where time goes backwards or moves on by more than the gap.

#ifndef CONV_TRACK_SEGMENTS_H_
#define CONV_TRACK_SEGMENTS_H_

#include <cstdint>

namespace conv {

// A track is split into segments where time goes backwards, or where it
// moves on by more than the gap (5 minutes unless set).
constexpr int64_t kDefaultGapMs = 5 * 60 * 1000;

// Whether a point at ms begins a segment after a point at before_ms, with
// a gap of gap_ms >= 0 milliseconds; equal instants never split.
constexpr bool NewSegment(int64_t before_ms, int64_t ms, int64_t gap_ms) {
  // Unsigned: time going backwards wraps to a huge step.
  return static_cast<uint64_t>(ms - before_ms) > static_cast<uint64_t>(gap_ms);
}

}  // namespace conv

#endif  // CONV_TRACK_SEGMENTS_H_
