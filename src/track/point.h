// A point of an exported track: a record that is a position, with its
// instant.

#ifndef CONV_TRACK_POINT_H_
#define CONV_TRACK_POINT_H_

#include <cstdint>

#include "record.h"

namespace conv {

// The coordinate ranges of a position, in 1/10000 degree.
constexpr int32_t kMaxLatitude = 900000;
constexpr int32_t kMaxLongitude = 1800000;

inline bool IsPosition(const data& d) {
  return d.Latitude >= -kMaxLatitude && d.Latitude <= kMaxLatitude &&
         d.Longitude >= -kMaxLongitude && d.Longitude <= kMaxLongitude;
}

struct TrackPoint {
  int64_t ms;       // milliseconds since 1970-01-01 00:00:00 UTC, not negative
  uint64_t record;  // the index of its record in the byte stream, from 0
  bool starts_segment;  // the first point, or one after a break in time
  // Whether the step from the point before is fine as the glitch filter
  // judges it (glitches.h): 1 or 0 where judged while preparing, -1 where
  // not.
  int8_t step_fine;
  int32_t lat;          // 1/10000 degree, within the ranges above
  int32_t lon;
  // The great-circle distance in metres from the point before it in the
  // track, where it is known (TrackFormatter measures it for the picture
  // and the glitches); negative where not.
  double step_m;
};

inline int64_t InstantMs(const data& d) {
  return static_cast<int64_t>(d.Time) * 1000 + d.Msec;
}

}  // namespace conv

#endif  // CONV_TRACK_POINT_H_
