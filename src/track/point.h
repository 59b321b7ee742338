// A point of an exported track: a record that is a position, with its
// instant, and the text pieces that the exports share.

#ifndef CONV_TRACK_POINT_H_
#define CONV_TRACK_POINT_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <cctz/time_zone.h>

#include "field_text.h"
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

// Room that the writers below need at their output.
constexpr size_t kPointTextRoom = kFieldRoom;

// Writes instants in UTC and coordinates (field_text.h). Keeps the caches of
// its writers, so one per stream of text.
class PointText {
 public:
  // "2017-07-14T21:59:00.120Z" (24 bytes).
  char* Utc(const TrackPoint& p, char* out) {
    return utc_.PutMs(static_cast<uint64_t>(p.ms), out);
  }

  // The exact decimal value with four decimals: "-33.8568", "0.0005".
  char* Latitude(int32_t v, char* out) { return lat_.Put(v, out); }
  char* Longitude(int32_t v, char* out) { return lon_.Put(v, out); }

 private:
  UtcText utc_;
  CoordinateText lat_;
  CoordinateText lon_;
};

// Writes the local time of the listing, "2017-07-14 23:59:00.120" (23 bytes).
class LocalText {
 public:
  explicit LocalText(const cctz::time_zone& zone) : local_(zone) {}
  char* Local(const TrackPoint& p, char* out) {
    return local_.PutMs(static_cast<uint64_t>(p.ms), out);
  }

 private:
  TimeText local_;
};

// Copies the bytes of a string literal (without its terminator).
template <size_t N>
inline char* Put(char* out, const char (&text)[N]) {
  std::memcpy(out, text, N - 1);
  return out + (N - 1);
}

}  // namespace conv

#endif  // CONV_TRACK_POINT_H_
