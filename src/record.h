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
void Decode(const uint8_t* p, data* d);

// The longest listing line: 23 + 2 + 12 + 2 + 12 + 1 bytes.
constexpr size_t kMaxLineSize = 52;

// Formats listing lines. It remembers the zone's offset until the zone's next
// transition and the date text of the last day formatted, so a run of records
// in time order costs neither a zone lookup nor a calendar computation each.
class LineFormatter {
 public:
  explicit LineFormatter(const cctz::time_zone& zone);

  // Writes the listing line of d at out (kMaxLineSize bytes of room) and
  // returns the end of what it wrote.
  char* Format(const data& d, char* out);

 private:
  void LoadOffset(int64_t t);
  void LoadDay(int64_t day);

  cctz::time_zone zone_;
  int64_t offset_ = 0;       // seconds east of UTC over [valid_from_, valid_until_)
  int64_t valid_from_ = 1;   // empty range: the first record loads the offset
  int64_t valid_until_ = 0;
  int64_t day_ = INT64_MIN;  // the local day that day_text_ shows
  char day_text_[11];        // "YYYY-MM-DD "
};

// The listing line of d built the plain way, from the zone's civil time for
// the instant and "%.4f" of each coordinate divided by 10000: the reference
// that the fast formatter must equal.
std::string ReferenceLine(const data& d, const cctz::time_zone& zone);

}  // namespace conv

#endif  // CONV_RECORD_H_
