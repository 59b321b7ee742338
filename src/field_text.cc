#include "field_text.h"

#include <algorithm>

namespace conv {

namespace {

// Floor division for a possibly negative dividend.
inline int64_t FloorDiv(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return q - ((a % b) < 0 ? 1 : 0);
}

inline void Put2(char* out, uint32_t v) {  // v < 100
  std::memcpy(out, field_detail::kTables.pairs + 2 * v, 2);
}

}  // namespace

void TimeText::LoadMinute(uint64_t t) {
  const int64_t offset = offsets_.At(static_cast<int64_t>(t));
  const int64_t local = static_cast<int64_t>(t) + offset;
  const int64_t minute_start = FloorDiv(local, 60) * 60;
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
    minute_text_[10] = separator_;
    day_ = day;
  }
  const auto minute_of_day = static_cast<uint32_t>((minute_start - day * 86400) / 60);
  Put2(minute_text_ + 11, minute_of_day / 60);
  minute_text_[13] = ':';
  Put2(minute_text_ + 14, minute_of_day % 60);
  // The minute's instants, as far as the offset holds for them.
  const int64_t base = minute_start - offset;
  const int64_t from = std::max(base, offsets_.valid_from());
  const int64_t until = std::min(base + 60, offsets_.valid_until());
  minute_base_ = static_cast<uint64_t>(base);
  minute_from_ = static_cast<uint64_t>(from);
  minute_span_ = static_cast<uint64_t>(until - from);
}

void CoordinateText::Load(int32_t v) {
  const int64_t x = v;
  const bool negative = x < 0;
  const int64_t whole = (negative ? -x : x) / 10000;  // at most 214748
  // [lo, hi]: the values with this sign and whole part, within int32_t.
  int64_t lo, hi;
  if (negative) {
    lo = std::max<int64_t>(-whole * 10000 - 9999, INT32_MIN);
    hi = whole == 0 ? -1 : -whole * 10000;
  } else {
    lo = whole * 10000;
    hi = std::min<int64_t>(lo + 9999, INT32_MAX);
  }
  first_ = static_cast<uint32_t>(lo);
  span_ = static_cast<uint32_t>(hi - lo + 1);
  // With offset = v - lo: the decimals are offset + lo - whole * 10000, or
  // for a negative v, -v - whole * 10000 = ~offset + 1 - lo - whole * 10000.
  flip_ = negative ? ~0u : 0u;
  add_ = static_cast<uint32_t>(negative ? 1 - lo - whole * 10000 : lo - whole * 10000);

  char* p = text_;
  if (negative) *p++ = '-';
  char digits[8];
  char* d = digits + sizeof digits;
  uint32_t w = static_cast<uint32_t>(whole);
  do {
    *--d = static_cast<char>('0' + w % 10);
    w /= 10;
  } while (w != 0);
  while (d != digits + sizeof digits) *p++ = *d++;
  *p++ = '.';
  size_ = static_cast<uint32_t>(p - text_);
}

}  // namespace conv
