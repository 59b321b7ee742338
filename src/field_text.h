// The text of a record's fields, as the listing and the exports write them:
//
//   TimeText        "2017-07-14 23:59:00.120", an instant's civil time in a
//                   zone to the millisecond;
//   UtcText         "2017-07-14T21:59:00.120Z", an instant in UTC;
//   CoordinateText  "-33.8568", "0.0005", "-0.0005", a coordinate in 1/10000
//                   degree as its exact decimal value with four decimals.
//
// Each keeps a cache of the text it wrote last (the minute, the whole part
// of the coordinate), so that a run of values close to each other, as a
// track's are, costs no zone lookup, calendar arithmetic nor division for
// most of them. Not thread-safe: one writer per thread.
//
// The writers store some pieces in whole words: each may write up to
// kFieldRoom bytes at its output, past the end of the text it returns.

#ifndef CONV_FIELD_TEXT_H_
#define CONV_FIELD_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <cctz/time_zone.h>

#include "zone_offsets.h"

namespace conv {

// Room that each writer below needs at its output.
constexpr size_t kFieldRoom = 32;

namespace field_detail {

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

}  // namespace field_detail

// Writes instants as civil time in a zone. It keeps the text
// "YYYY-MM-DD hh:mm" of the current minute with the range of instants that
// show it (where the minute and the zone's offset both hold, ZoneOffsets), so
// a run of instants in time order needs neither a zone lookup nor calendar
// arithmetic for most of them: one subtraction gives the second.
class TimeText {
 public:
  // separator goes between the date and the time of day.
  explicit TimeText(const cctz::time_zone& zone, char separator = ' ')
      : offsets_(zone), separator_(separator) {}

  // Writes "2017-07-14 23:59:00.120", the instant t seconds and ms
  // milliseconds (ms < 1000) after 1970-01-01 00:00:00 UTC, where t is at
  // most ZoneOffsets::kLastInstant. Returns the end of the 23 bytes; the two
  // bytes after them are ", ".
  char* Put(uint64_t t, uint32_t ms, char* out) {
    using field_detail::kTables;
    if (t - minute_from_ >= minute_span_) LoadMinute(t);
    const uint64_t sec = t - minute_base_;  // 0 to 59
    std::memcpy(out, minute_text_, sizeof minute_text_);
    std::memcpy(out + 16, kTables.seconds + 4 * sec, 4);
    std::memcpy(out + 20, kTables.millis + 8 * size_t{ms}, 8);
    return out + 23;
  }

  // The same for the instant ms milliseconds after 1970-01-01 00:00:00 UTC.
  char* PutMs(uint64_t ms, char* out) {
    return Put(ms / 1000, static_cast<uint32_t>(ms % 1000), out);
  }

 private:
  // Takes the minute of the instant t.
  void LoadMinute(uint64_t t);

  ZoneOffsets offsets_;
  // minute_text_ holds "YYYY-MM-DD hh:mm" for the instants t (seconds since
  // 1970-01-01 00:00:00 UTC) with t - minute_from_ < minute_span_; the
  // minute's second 0 is the instant minute_base_, so t - minute_base_ is
  // t's second. All three wrap as unsigned. day_ is the minute's local day
  // number.
  uint64_t minute_from_ = 0;
  uint64_t minute_span_ = 0;
  uint64_t minute_base_ = 0;
  int64_t day_ = INT64_MIN;
  char minute_text_[16] = {};
  char separator_;
};

// Writes instants in UTC, ISO 8601 style.
class UtcText {
 public:
  UtcText() : time_(cctz::utc_time_zone(), 'T') {}

  // Writes "2017-07-14T21:59:00.120Z" (24 bytes), the instant ms milliseconds
  // after 1970-01-01 00:00:00 UTC, and returns its end.
  char* PutMs(uint64_t ms, char* out) {
    char* end = time_.PutMs(ms, out);
    *end = 'Z';
    return end + 1;
  }

 private:
  TimeText time_;
};

// Writes coordinates. It keeps the text of a sign and whole part with its
// point ("-33.") with the range of values that share it, so that a value in
// the range needs neither a division nor a sign test: a subtraction and a
// comparison find it in the range, and its offset in the range gives its
// decimals.
class CoordinateText {
 public:
  // Writes v / 10000 exactly, with four decimals and a sign where v < 0:
  // "-0.0005", "-214748.3648", "0.0000". Returns the end of the text.
  char* Put(int32_t v, char* out) {
    uint32_t offset = static_cast<uint32_t>(v) - first_;
    if (offset >= span_) {
      Load(v);
      offset = static_cast<uint32_t>(v) - first_;
    }
    const uint32_t frac = (offset ^ flip_) + add_;
    std::memcpy(out, text_, sizeof text_);
    out += size_;
    std::memcpy(out, field_detail::kTables.quads + 4 * size_t{frac}, 4);
    return out + 4;
  }

 private:
  // Takes the range of v.
  void Load(int32_t v);

  // v is in the range when uint32(v) - first_ < span_; its four decimals are
  // then ((uint32(v) - first_) ^ flip_) + add_. Empty at first.
  uint32_t first_ = 0;
  uint32_t span_ = 0;
  uint32_t flip_ = 0;
  uint32_t add_ = 0;
  char text_[8] = {};  // copied whole; size_ bytes of it are the text
  uint32_t size_ = 0;
};

}  // namespace conv

#endif  // CONV_FIELD_TEXT_H_
