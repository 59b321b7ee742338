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

// "00" to "99", ".000" to ".999", and "0000" to "9999".
struct Tables {
  char pairs[200];
  char millis[4000];
  char quads[40000];
  constexpr Tables() : pairs(), millis(), quads() {
    for (int i = 0; i < 100; ++i) {
      pairs[2 * i] = static_cast<char>('0' + i / 10);
      pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    for (int i = 0; i < 1000; ++i) {
      millis[4 * i] = '.';
      millis[4 * i + 1] = static_cast<char>('0' + i / 100);
      millis[4 * i + 2] = static_cast<char>('0' + i / 10 % 10);
      millis[4 * i + 3] = static_cast<char>('0' + i % 10);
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
// kept while successive records share it.
struct WholePart {
  int32_t key = INT32_MIN;  // whole part, or ~(whole part) when negative
  char text[8] = {};  // copied whole; size bytes of it are the text
  size_t size = 0;
  void Load(int32_t new_key);
};

inline char* PutCoordinate(char* out, int32_t v, WholePart* cache) {
  const uint32_t u = v < 0 ? 0u - static_cast<uint32_t>(v)
                           : static_cast<uint32_t>(v);
  const uint32_t whole = u / 10000;  // at most 214748
  const uint32_t frac = u - whole * 10000;
  const int32_t key = static_cast<int32_t>(whole) ^ (v >> 31);
  if (key != cache->key) cache->Load(key);
  std::memcpy(out, cache->text, sizeof cache->text);
  out += cache->size;
  std::memcpy(out, kTables.quads + 4 * frac, 4);
  return out + 4;
}

}  // namespace format_detail

// Formats listing lines. It keeps the zone's offset over the range where it
// holds (ZoneOffsets) and the text "YYYY-MM-DD HH:MM:" of the current
// minute, so a run of records in time order needs neither a zone lookup nor
// calendar arithmetic for most lines. Not thread-safe: one per thread.
class LineFormatter {
 public:
  explicit LineFormatter(const cctz::time_zone& zone) : offsets_(zone) {}

  // Writes the listing line of d at out, which must have kFormatRoom bytes
  // of room, and returns the end of the line.
  char* Format(const data& d, char* out) {
    using format_detail::Put2;
    const uint32_t carry = d.Msec / 1000u;  // whole seconds in Msec
    const uint32_t ms = d.Msec - carry * 1000u;
    const int64_t t = static_cast<int64_t>(d.Time) + carry;
    const int64_t local = t + offsets_.At(t);
    uint64_t sec = static_cast<uint64_t>(local - minute_start_);
    if (sec >= 60) {
      LoadMinute(local);
      sec = static_cast<uint64_t>(local - minute_start_);
    }
    std::memcpy(out, minute_text_, sizeof minute_text_);
    char* p = out + 17;
    Put2(p, static_cast<uint32_t>(sec));
    std::memcpy(p + 2, format_detail::kTables.millis + 4 * ms, 4);
    p[6] = ',';
    p[7] = ' ';
    p = format_detail::PutCoordinate(p + 8, d.Latitude, &latitude_);
    p[0] = ',';
    p[1] = ' ';
    p = format_detail::PutCoordinate(p + 2, d.Longitude, &longitude_);
    *p = '\n';
    return p + 1;
  }

 private:
  void LoadMinute(int64_t local);

  ZoneOffsets offsets_;
  // minute_text_ holds "YYYY-MM-DD HH:MM:" for the local minute that starts
  // at minute_start_ (local seconds); day_ is its local day number.
  int64_t minute_start_ = INT64_MIN / 2;
  int64_t day_ = INT64_MIN;
  char minute_text_[24] = {};  // copied whole: 17 bytes of text and slack
  format_detail::WholePart latitude_;
  format_detail::WholePart longitude_;
};

// The listing line of d built the plain way, from the zone's civil time for
// the instant and "%.4f" of each coordinate divided by 10000: the reference
// that the fast formatter must equal.
std::string ReferenceLine(const data& d, const cctz::time_zone& zone);

}  // namespace conv

#endif  // CONV_LINE_FORMAT_H_
