#include "record.h"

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

// "00".."99".
struct DigitPairs {
  char text[200];
  constexpr DigitPairs() : text() {
    for (int i = 0; i < 100; ++i) {
      text[2 * i] = static_cast<char>('0' + i / 10);
      text[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
  }
};
constexpr DigitPairs kPairs;

inline char* Put2(char* out, uint32_t v) {  // v < 100
  std::memcpy(out, kPairs.text + 2 * v, 2);
  return out + 2;
}

inline char* Put4(char* out, uint32_t v) {  // v < 10000
  Put2(out, v / 100);
  return Put2(out + 2, v % 100);
}

// A coordinate in units of 1/10000, as its exact decimal with four places.
inline char* PutCoordinate(char* out, int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  if (v < 0) {
    *out++ = '-';
    u = 0u - u;
  }
  uint32_t whole = u / 10000;  // at most 214748
  const uint32_t frac = u % 10000;
  char digits[6];
  char* d = digits + sizeof digits;
  do {
    *--d = static_cast<char>('0' + whole % 10);
    whole /= 10;
  } while (whole != 0);
  const size_t n = static_cast<size_t>(digits + sizeof digits - d);
  std::memcpy(out, d, n);
  out += n;
  *out++ = '.';
  return Put4(out, frac);
}

// Floor division for a possibly negative dividend.
inline int64_t FloorDiv(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return q - ((a % b) < 0 ? 1 : 0);
}

}  // namespace

void Decode(const uint8_t* p, data* d) {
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

LineFormatter::LineFormatter(const cctz::time_zone& zone) : zone_(zone) {}

void LineFormatter::LoadOffset(int64_t t) {
  const Seconds tp = FromUnix(t);
  offset_ = zone_.lookup(tp).offset;
  // The offset holds from the last transition at or before t up to the next
  // one after it. Each bound falls back to t itself when cctz gives none
  // that makes sense, which only costs another lookup.
  valid_from_ = t;
  valid_until_ = t + 1;
  cctz::time_zone::civil_transition tr;
  if (zone_.prev_transition(FromUnix(t + 1), &tr)) {
    const int64_t at = ToUnix(zone_.lookup(tr.to).trans);
    if (at <= t) valid_from_ = at;
  } else {
    valid_from_ = INT64_MIN;
  }
  if (zone_.next_transition(tp, &tr)) {
    const int64_t at = ToUnix(zone_.lookup(tr.to).trans);
    if (at > t) valid_until_ = at;
  } else {
    valid_until_ = INT64_MAX;
  }
}

void LineFormatter::LoadDay(int64_t day) {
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
  // Offsets stay within +-2^31 s, so the year is always 1901..2174.
  if (year < 0) year = 0;
  if (year > 9999) year = 9999;
  char* p = Put4(day_text_, static_cast<uint32_t>(year));
  *p++ = '-';
  p = Put2(p, mm);
  *p++ = '-';
  p = Put2(p, dd);
  *p = ' ';
  day_ = day;
}

char* LineFormatter::Format(const data& d, char* out) {
  const int64_t t = static_cast<int64_t>(d.Time) + d.Msec / 1000;
  if (t < valid_from_ || t >= valid_until_) LoadOffset(t);
  const int64_t local = t + offset_;
  const int64_t day = FloorDiv(local, 86400);
  if (day != day_) LoadDay(day);
  const auto sec = static_cast<uint32_t>(local - day * 86400);
  std::memcpy(out, day_text_, sizeof day_text_);
  char* p = out + sizeof day_text_;
  p = Put2(p, sec / 3600);
  *p++ = ':';
  p = Put2(p, sec / 60 % 60);
  *p++ = ':';
  p = Put2(p, sec % 60);
  *p++ = '.';
  const uint32_t ms = d.Msec % 1000u;
  *p++ = static_cast<char>('0' + ms / 100);
  p = Put2(p, ms % 100);
  *p++ = ',';
  *p++ = ' ';
  p = PutCoordinate(p, d.Latitude);
  *p++ = ',';
  *p++ = ' ';
  p = PutCoordinate(p, d.Longitude);
  *p++ = '\n';
  return p;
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
