// The position record: 16 bytes of the byte stream, little-endian, packed.
//
//   offset  size  field
//        0     4  Time       seconds since 1970-01-01 00:00:00 UTC (unsigned)
//        4     2  Msec       milliseconds added to Time; 1000 or more carry
//        6     4  Latitude   1/10000 degree (signed)
//       10     4  Longitude  1/10000 degree (signed)
//       14     2  Checksum   carried, never checked nor printed
//
// Its listing line is "YYYY-MM-DD HH:MM:SS.mmm, LAT, LON\n": the instant in
// the local zone, then each coordinate as its exact decimal value with four
// decimals ("-0.0005", "-214748.3648", "0.0000").

#ifndef CONV_RECORD_H_
#define CONV_RECORD_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include <cctz/time_zone.h>

namespace conv {

constexpr size_t kRecordSize = 16;

struct data {
  uint32_t Time;
  uint16_t Msec;
  int32_t Latitude;
  int32_t Longitude;
  uint16_t Checksum;
};

// Fills d from the 16 bytes at p, field by field, least significant byte
// first.
inline void Decode(const uint8_t* p, data* d) {
  d->Time = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
            static_cast<uint32_t>(p[2]) << 16 |
            static_cast<uint32_t>(p[3]) << 24;
  d->Msec = static_cast<uint16_t>(p[4] | p[5] << 8);
  d->Latitude = static_cast<int32_t>(
      static_cast<uint32_t>(p[6]) | static_cast<uint32_t>(p[7]) << 8 |
      static_cast<uint32_t>(p[8]) << 16 | static_cast<uint32_t>(p[9]) << 24);
  d->Longitude = static_cast<int32_t>(
      static_cast<uint32_t>(p[10]) | static_cast<uint32_t>(p[11]) << 8 |
      static_cast<uint32_t>(p[12]) << 16 | static_cast<uint32_t>(p[13]) << 24);
  d->Checksum = static_cast<uint16_t>(p[14] | p[15] << 8);
}

// Writes d as its 16 bytes at p: the inverse of Decode.
inline void Encode(const data& d, uint8_t* p) {
  const uint32_t lat = static_cast<uint32_t>(d.Latitude);
  const uint32_t lon = static_cast<uint32_t>(d.Longitude);
  for (int i = 0; i < 4; ++i) {
    p[i] = static_cast<uint8_t>(d.Time >> (8 * i));
    p[6 + i] = static_cast<uint8_t>(lat >> (8 * i));
    p[10 + i] = static_cast<uint8_t>(lon >> (8 * i));
  }
  p[4] = static_cast<uint8_t>(d.Msec);
  p[5] = static_cast<uint8_t>(d.Msec >> 8);
  p[14] = static_cast<uint8_t>(d.Checksum);
  p[15] = static_cast<uint8_t>(d.Checksum >> 8);
}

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

// Formats listing lines. It keeps the zone's offset until the zone's next
// transition, and the text "YYYY-MM-DD HH:MM:" of the current minute, so a
// run of records in time order needs neither a zone lookup nor calendar
// arithmetic for most lines.
class LineFormatter {
 public:
  explicit LineFormatter(const cctz::time_zone& zone);

  // Writes the listing line of d at out, which must have kFormatRoom bytes
  // of room, and returns the end of the line.
  char* Format(const data& d, char* out) {
    using format_detail::Put2;
    const uint32_t carry = d.Msec / 1000u;  // whole seconds in Msec
    const uint32_t ms = d.Msec - carry * 1000u;
    const int64_t t = static_cast<int64_t>(d.Time) + carry;
    if (static_cast<uint64_t>(t) - valid_from_ >= valid_span_) LoadOffset(t);
    const int64_t local = t + offset_;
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
  // The instants a record can have: Time plus the seconds carried from Msec.
  static constexpr int64_t kFirstInstant = 0;
  static constexpr int64_t kLastInstant = 4294967295LL + 65;

  int OffsetAt(int64_t t) const;
  bool TailIsConstant(int64_t tail);
  void LoadOffset(int64_t t);
  void LoadMinute(int64_t local);

  cctz::time_zone zone_;
  // offset_ (seconds east of UTC) holds for t in [valid_from_,
  // valid_from_ + valid_span_), compared as unsigned; empty at first.
  int64_t offset_ = 0;
  uint64_t valid_from_ = 0;
  uint64_t valid_span_ = 0;
  // minute_text_ holds "YYYY-MM-DD HH:MM:" for the local minute that starts
  // at minute_start_ (local seconds); day_ is its local day number.
  int64_t minute_start_ = INT64_MIN / 2;
  int64_t day_ = INT64_MIN;
  char minute_text_[24] = {};  // copied whole: 17 bytes of text and slack
  bool tail_checked_ = false;
  bool tail_constant_ = false;
  format_detail::WholePart latitude_;
  format_detail::WholePart longitude_;
};

// The listing line of d built the plain way, from the zone's civil time for
// the instant and "%.4f" of each coordinate divided by 10000: the reference
// that the fast formatter must equal.
std::string ReferenceLine(const data& d, const cctz::time_zone& zone);

}  // namespace conv

#endif  // CONV_RECORD_H_
