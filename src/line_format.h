// The listing line of a record: "YYYY-MM-DD HH:MM:SS.mmm, LAT, LON\n", the
// record's instant in the local zone to the millisecond, then each
// coordinate as its exact decimal value with four decimals ("-0.0005",
// "-214748.3648", "0.0000").

#ifndef CONV_LINE_FORMAT_H_
#define CONV_LINE_FORMAT_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include <cctz/time_zone.h>

#include "field_text.h"
#include "record.h"

namespace conv {

// The longest listing line: 23 + 2 + 12 + 2 + 12 + 1 bytes.
constexpr size_t kMaxLineSize = 52;

// Room that Format() needs at its output: it stores some fields in whole
// words and may write a little past the end of the line it returns.
constexpr size_t kFormatRoom = 64;

// Formats listing lines, in a zone, with the field writers of
// field_text.h, whose caches carry over from line to line. Not thread-safe:
// one per thread.
class LineFormatter {
 public:
  explicit LineFormatter(const cctz::time_zone& zone) : time_(zone) {}

  // Writes the listing line of d at out, which must have kFormatRoom bytes
  // of room, and returns the end of the line.
  char* Format(const data& d, char* out) {
    uint32_t ms = d.Msec;
    uint64_t t = d.Time;
    if (ms >= 1000) {  // whole seconds in Msec
      t += ms / 1000;
      ms %= 1000;
    }
    char* p = time_.Put(t, ms, out) + 2;  // with the ", " after it
    p = latitude_.Put(d.Latitude, p);
    p[0] = ',';
    p[1] = ' ';
    p = longitude_.Put(d.Longitude, p + 2);
    *p = '\n';
    return p + 1;
  }

 private:
  TimeText time_;
  CoordinateText latitude_;
  CoordinateText longitude_;
};

// The listing line of d built the plain way, from the zone's civil time for
// the instant and "%.4f" of each coordinate divided by 10000: the reference
// that the fast formatter must equal.
std::string ReferenceLine(const data& d, const cctz::time_zone& zone);

}  // namespace conv

#endif  // CONV_LINE_FORMAT_H_
