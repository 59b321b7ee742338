// The listing line of a record: "YYYY-MM-DD HH:MM:SS.mmm, LAT, LON\n", the
// record's instant in the local zone to the millisecond, then each
// coordinate as its exact decimal value with four decimals ("-0.0005",
// "-214748.3648", "0.0000").

#ifndef CONV_LINE_FORMAT_H_
#define CONV_LINE_FORMAT_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include <cctz/time_zone.h>

#include "record.h"
#include "zone_offsets.h"

namespace conv {

// The longest listing line: 23 + 2 + 12 + 2 + 12 + 1 bytes.
constexpr size_t kMaxLineSize = 52;

// Room that Format() needs at its output: it stores some fields in whole
// words and may write a little past the end of the line it returns.
constexpr size_t kFormatRoom = 64;

namespace format_detail {

// "00" to "99", ":00." to ":59.", "000, " to "999, " (in 8 bytes each) and
// "0000" to "9999".
struct Tables {
  char pairs[200];
  char seconds[240];
  char millis[8000];
  char quads[40000];
  constexpr Tables() : pairs(), seconds(), millis(), quads() {
    for (int i = 0; i < 100; ++i) {
      pairs[2 * i] = static_cast<char>('0' + i / 10);
      pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    for (int i = 0; i < 60; ++i) {
      seconds[4 * i] = ':';
      seconds[4 * i + 1] = static_cast<char>('0' + i / 10);
      seconds[4 * i + 2] = static_cast<char>('0' + i % 10);
      seconds[4 * i + 3] = '.';
    }
    for (int i = 0; i < 1000; ++i) {
      millis[8 * i] = static_cast<char>('0' + i / 100);
      millis[8 * i + 1] = static_cast<char>('0' + i / 10 % 10);
      millis[8 * i + 2] = static_cast<char>('0' + i % 10);
      millis[8 * i + 3] = ',';
      millis[8 * i + 4] = ' ';
    }
    for (int i = 0; i < 10000; ++i) {
      quads[4 * i] = static_cast<char>('0' + i / 1000);
      quads[4 * i + 1] = static_cast<char>('0' + i / 100 % 10);
      quads[4 * i + 2] = static_cast<char>('0' + i / 10 % 10);
      quads[4 * i + 3] = static_cast<char>('0' + i % 10);
    }
  }
};
inline constexpr Tables kTables;

inline void Put2(char* out, uint32_t v) {  // v < 100
  std::memcpy(out, kTables.pairs + 2 * v, 2);
}

// The text of a coordinate's sign and whole part with its point ("-33."),
// kept with the range of values that share it, so that a value in the range
// needs neither a division nor a sign test: a subtraction and a comparison
// find it in the range, and its offset in the range gives its decimals.
struct WholePart {
  // v is in the range when uint32(v) - first < span; its four decimals are
  // then ((uint32(v) - first) ^ flip) + add. Empty at first.
  uint32_t first = 0;
  uint32_t span = 0;
  uint32_t flip = 0;
  uint32_t add = 0;
  char text[8] = {};  // copied whole; size bytes of it are the text
  uint32_t size = 0;
  // Takes the range of v.
  void Load(int32_t v);
};

inline char* PutCoordinate(char* out, int32_t v, WholePart* cache) {
  uint32_t offset = static_cast<uint32_t>(v) - cache->first;
  if (offset >= cache->span) {
    cache->Load(v);
    offset = static_cast<uint32_t>(v) - cache->first;
  }
  const uint32_t frac = (offset ^ cache->flip) + cache->add;
  std::memcpy(out, cache->text, sizeof cache->text);
  out += cache->size;
  std::memcpy(out, kTables.quads + 4 * size_t{frac}, 4);
  return out + 4;
}

}  // namespace format_detail

// Formats listing lines. It keeps the text "YYYY-MM-DD HH:MM" of the current
// local minute with the range of instants that show it (where the minute and
// the zone's offset both hold, ZoneOffsets), so a run of records in time
// order needs neither a zone lookup nor calendar arithmetic for most lines:
// one subtraction gives the second. Not thread-safe: one per thread.
class LineFormatter {
 public:
  explicit LineFormatter(const cctz::time_zone& zone) : offsets_(zone) {}

  // Writes the listing line of d at out, which must have kFormatRoom bytes
  // of room, and returns the end of the line.
  char* Format(const data& d, char* out) {
    using format_detail::kTables;
    uint32_t ms = d.Msec;
    uint64_t t = d.Time;
    if (ms >= 1000) {  // whole seconds in Msec
      t += ms / 1000;
      ms %= 1000;
    }
    if (t - minute_from_ >= minute_span_) LoadMinute(t);
    const uint64_t sec = t - minute_base_;  // 0 to 59
    std::memcpy(out, minute_text_, sizeof minute_text_);
    std::memcpy(out + 16, kTables.seconds + 4 * sec, 4);
    std::memcpy(out + 20, kTables.millis + 8 * size_t{ms}, 8);
    char* p = format_detail::PutCoordinate(out + 25, d.Latitude, &latitude_);
    p[0] = ',';
    p[1] = ' ';
    p = format_detail::PutCoordinate(p + 2, d.Longitude, &longitude_);
    *p = '\n';
    return p + 1;
  }

 private:
  // Takes the minute of the instant t.
  void LoadMinute(uint64_t t);

  ZoneOffsets offsets_;
  // minute_text_ holds "YYYY-MM-DD HH:MM" for the instants t (seconds since
  // 1970-01-01 00:00:00 UTC) with t - minute_from_ < minute_span_; the
  // minute's second 0 is the instant minute_base_, so t - minute_base_ is
  // t's second. All three wrap as unsigned. day_ is the minute's local day
  // number.
  uint64_t minute_from_ = 0;
  uint64_t minute_span_ = 0;
  uint64_t minute_base_ = 0;
  int64_t day_ = INT64_MIN;
  char minute_text_[16] = {};
  format_detail::WholePart latitude_;
  format_detail::WholePart longitude_;
};

// The listing line of d built the plain way, from the zone's civil time for
// the instant and "%.4f" of each coordinate divided by 10000: the reference
// that the fast formatter must equal.
std::string ReferenceLine(const data& d, const cctz::time_zone& zone);

}  // namespace conv

#endif  // CONV_LINE_FORMAT_H_
