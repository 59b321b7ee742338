#include "record.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace conv {

namespace {

using Seconds = cctz::time_point<cctz::seconds>;

Seconds FromUnix(int64_t t) {
  return std::chrono::time_point_cast<cctz::seconds>(
             std::chrono::system_clock::from_time_t(0)) +
         cctz::seconds(t);
}

int64_t ToUnix(const Seconds& tp) {
  return (tp - FromUnix(0)).count();
}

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

LineFormatter::LineFormatter(const cctz::time_zone& zone) : zone_(zone) {}

int LineFormatter::OffsetAt(int64_t t) const {
  return zone_.lookup(FromUnix(t)).offset;
}

// Whether the offset is constant from tail, the zone's last reported
// transition (or the first instant when it reports none), to the last instant
// a record can have. Past its last transition, a zone whose rules go on
// (daylight saving) repeats in a 400-year cycle for which cctz reports no
// transitions; such a zone shows itself within a year, so the offset is
// sampled over one. Worked out once per formatter.
bool LineFormatter::TailIsConstant(int64_t tail) {
  if (tail_checked_) return tail_constant_;
  constexpr int64_t kYear = 366 * 86400;
  constexpr int64_t kStep = 3600;
  const int offset = OffsetAt(tail);
  bool constant = OffsetAt(kLastInstant) == offset;
  for (int64_t s = tail; constant && s < tail + kYear && s < kLastInstant;
       s += kStep) {
    constant = OffsetAt(s) == offset;
  }
  tail_checked_ = true;
  tail_constant_ = constant;
  return constant;
}

void LineFormatter::LoadOffset(int64_t t) {
  const Seconds tp = FromUnix(t);
  offset_ = OffsetAt(t);
  // Between two transitions that cctz reports, the offset is constant. Where
  // it reports none, the range is checked before it is trusted; failing
  // that, it shrinks to t itself, which only costs a lookup per record.
  int64_t from = t;
  int64_t until = t + 1;
  cctz::time_zone::civil_transition tr;
  // Before its first reported transition a zone may still change its offset
  // once, away from its very first type, which cctz does not report; so
  // there a range counts as constant only when its two ends agree.
  bool earlier = false;           // a transition is reported up to t
  int64_t last = kFirstInstant;  // the last of them
  if (zone_.prev_transition(FromUnix(t + 1), &tr)) {
    earlier = true;
    const int64_t at = ToUnix(zone_.lookup(tr.to).trans);
    if (at <= t) from = last = std::max(at, kFirstInstant);
  } else if (OffsetAt(kFirstInstant) == offset_) {
    from = kFirstInstant;
  }
  if (zone_.next_transition(tp, &tr)) {
    const int64_t at = ToUnix(zone_.lookup(tr.to).trans);
    if (at > t && (earlier || OffsetAt(at - 1) == offset_)) until = at;
  } else if (earlier ? TailIsConstant(last)
                     : OffsetAt(kLastInstant) == offset_) {
    // With no transition reported at all, the zone has no rules that go on
    // either (they would have been reported), so equal ends suffice.
    until = kLastInstant + 1;
  }
  valid_from_ = static_cast<uint64_t>(from);
  valid_span_ = static_cast<uint64_t>(until) - static_cast<uint64_t>(from);
}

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
  const Seconds tp = FromUnix(static_cast<int64_t>(d.Time) + d.Msec / 1000);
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
