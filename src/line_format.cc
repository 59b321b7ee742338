#include "line_format.h"

#include <chrono>
#include <cstdio>
#include <cstring>

namespace conv {

namespace {

// Floor division for a possibly negative dividend.
inline int64_t FloorDiv(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return q - ((a % b) < 0 ? 1 : 0);
}

}  // namespace

namespace format_detail {

void WholePart::Load(int32_t new_key) {
  key = new_key;
  char* p = text;
  uint32_t whole = static_cast<uint32_t>(new_key);
  if (new_key < 0) {
    *p++ = '-';
    whole = ~whole;
  }
  char digits[20];
  char* d = digits + sizeof digits;
  do {
    *--d = static_cast<char>('0' + whole % 10);
    whole /= 10;
  } while (whole != 0);
  while (d != digits + sizeof digits) *p++ = *d++;
  *p++ = '.';
  size = static_cast<size_t>(p - text);
}

}  // namespace format_detail

void LineFormatter::LoadMinute(int64_t local) {
  using format_detail::Put2;
  minute_start_ = FloorDiv(local, 60) * 60;
  const int64_t day = FloorDiv(local, 86400);
  if (day != day_) {
    // Days since 1970-01-01 to the proleptic Gregorian calendar.
    const int64_t z = day + 719468;
    const int64_t era = FloorDiv(z, 146097);
    const auto doe = static_cast<uint32_t>(z - era * 146097);
    const uint32_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const uint32_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const uint32_t mp = (5 * doy + 2) / 153;
    const uint32_t dd = doy - (153 * mp + 2) / 5 + 1;
    const uint32_t mm = mp < 10 ? mp + 3 : mp - 9;
    int64_t year = static_cast<int64_t>(yoe) + era * 400 + (mm <= 2 ? 1 : 0);
    // Zone offsets are within +-2^31 s, so the year is 1901..2174; clamp
    // anyway to keep the text four digits.
    if (year < 0) year = 0;
    if (year > 9999) year = 9999;
    Put2(minute_text_, static_cast<uint32_t>(year / 100));
    Put2(minute_text_ + 2, static_cast<uint32_t>(year % 100));
    minute_text_[4] = '-';
    Put2(minute_text_ + 5, mm);
    minute_text_[7] = '-';
    Put2(minute_text_ + 8, dd);
    minute_text_[10] = ' ';
    day_ = day;
  }
  const auto minute_of_day =
      static_cast<uint32_t>((minute_start_ - day * 86400) / 60);
  Put2(minute_text_ + 11, minute_of_day / 60);
  minute_text_[13] = ':';
  Put2(minute_text_ + 14, minute_of_day % 60);
  minute_text_[16] = ':';
}

std::string ReferenceLine(const data& d, const cctz::time_zone& zone) {
  const auto tp = UnixSeconds(static_cast<int64_t>(d.Time) + d.Msec / 1000);
  const cctz::civil_second cs = cctz::convert(tp, zone);
  char buf[128];
  std::snprintf(buf, sizeof buf,
                "%04lld-%02d-%02d %02d:%02d:%02d.%03d, %.4f, %.4f\n",
                static_cast<long long>(cs.year()), cs.month(), cs.day(),
                cs.hour(), cs.minute(), cs.second(), d.Msec % 1000,
                d.Latitude / 10000.0, d.Longitude / 10000.0);
  return buf;
}

}  // namespace conv
