// The text pieces of a track's points that the exports share: instants
// and coordinates.

#ifndef CONV_TRACK_EXPORT_POINT_TEXT_H_
#define CONV_TRACK_EXPORT_POINT_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <cctz/time_zone.h>

#include "field_text.h"
#include "track/point.h"

namespace conv {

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

#endif  // CONV_TRACK_EXPORT_POINT_TEXT_H_
