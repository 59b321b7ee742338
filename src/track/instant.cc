/*
 * Converts between RFC 3339 text and milliseconds since 1970 in integer arithmetic alone, with no
 * calendar or time zone calls. ParseInstant moves one cursor through the text; Digits and Expect
 * advance it only on a match, and the first failure ends the parse. It then joins day count, time
 * of day and offset, while InstantText splits an instant the other way and lets CivilFromDays find
 * the date.
 */
#include "track/instant.h"

#include <cstdio>

namespace conv {

namespace {

// Days from 1970-01-01 to the civil date y-m-d (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // comes last.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Days since 1 March: 1 March gives 0, and 1 January (m + 9 = 10) gives 1532 / 5 = 306.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The civil date of days since 1970-01-01.
void CivilFromDays(int64_t z, int64_t* y, int* m, int* d) {
  z += 719468;
  // Shifted down when negative, since division truncates towards zero and the era must be floored.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Takes out the leap days before dividing: the last day of an era, 146096, becomes 145999 and
  // gives year 399, not 400.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *y = yoe + era * 400 + (*m <= 2);
}

int DaysInMonth(int64_t y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : kDays[m - 1];
}

// Reads n digits at text[*at] into *v.
bool Digits(std::string_view text, size_t* at, int n, int* v) {
  if (*at + n > text.size()) return false;
  *v = 0;
  for (int i = 0; i < n; ++i) {
    const char c = text[*at + i];
    if (c < '0' || c > '9') return false;
    *v = *v * 10 + (c - '0');
  }
  *at += n;
  return true;
}

bool Expect(std::string_view text, size_t* at, char c) {
  if (*at >= text.size() || text[*at] != c) return false;
  ++*at;
  return true;
}

}  // namespace

bool ParseInstant(std::string_view text, int64_t* ms) {
  size_t at = 0;
  int year, month, day, hour, minute, second;
  if (!Digits(text, &at, 4, &year) || !Expect(text, &at, '-') ||
      !Digits(text, &at, 2, &month) || !Expect(text, &at, '-') ||
      !Digits(text, &at, 2, &day)) {
    return false;
  }
  // The month is tested before DaysInMonth, which uses it as an index.
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return false;
  if (at >= text.size() || (text[at] != 'T' && text[at] != 't' && text[at] != ' ')) {
    return false;
  }
  ++at;
  if (!Digits(text, &at, 2, &hour) || !Expect(text, &at, ':') ||
      !Digits(text, &at, 2, &minute) || !Expect(text, &at, ':') ||
      !Digits(text, &at, 2, &second)) {
    return false;
  }
  if (hour > 23 || minute > 59 || second > 60) return false;
  // The decimals, to the millisecond, rounded up.
  int64_t frac = 0;
  if (at < text.size() && text[at] == '.') {
    ++at;
    const size_t first = at;
    bool beyond = false;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      // Three decimals are kept and a later nonzero one rounds up: .1230 gives 123, .1231 gives
      // 124, and .9999 gives 1000, which carries into the next second.
      if (at - first < 3) {
        frac = frac * 10 + (text[at] - '0');
      } else if (text[at] != '0') {
        beyond = true;
      }
      ++at;
    }
    if (at == first) return false;
    for (size_t n = at - first; n < 3; ++n) frac *= 10;
    frac += beyond;
  }
  int64_t offset_min = 0;
  if (at < text.size() && (text[at] == 'Z' || text[at] == 'z')) {
    ++at;
  } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    const int sign = text[at] == '-' ? -1 : 1;
    ++at;
    int oh, om;
    if (!Digits(text, &at, 2, &oh) || !Expect(text, &at, ':') ||
        !Digits(text, &at, 2, &om) || oh > 23 || om > 59) {
      return false;
    }
    offset_min = sign * (oh * 60 + om);
  } else {
    return false;
  }
  if (at != text.size()) return false;
  // Local time less the offset is UTC: 00:00 at +02:00 falls at 22:00 the day before.
  const int64_t seconds = DaysFromCivil(year, month, day) * 86400 + hour * 3600 +
                          minute * 60 + second - offset_min * 60;
  *ms = seconds * 1000 + frac;
  return true;
}

std::string InstantText(int64_t ms) {
  int64_t s = ms / 1000, m = ms % 1000;
  // Floors both parts, so that -1 ms becomes second -1 and 999 ms, then day -1 and 23:59:59.
  if (m < 0) {
    m += 1000;
    --s;
  }
  int64_t days = s / 86400, sod = s % 86400;
  if (sod < 0) {
    sod += 86400;
    --days;
  }
  int64_t year;
  int month, day;
  CivilFromDays(days, &year, &month, &day);
  char text[64];
  std::snprintf(text, sizeof text, "%04lld-%02d-%02dT%02d:%02d:%02d.%03dZ",
                static_cast<long long>(year), month, day, static_cast<int>(sod / 3600),
                static_cast<int>(sod / 60 % 60), static_cast<int>(sod % 60),
                static_cast<int>(m));
  return text;
}

}  // namespace conv
