// The text of times and coordinates: tables of known texts, written by a
// fresh writer and by one whose caches carry over from case to case, and
// sweeps across changes of minute, offset and whole part against the plain
// formatting of cctz and printf.

#include "field_text.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zone.h"
#include "zone_offsets.h"

namespace conv {
namespace {

// Runs write(buf) on a buffer with kFieldRoom bytes of room, checks that it
// stores nothing beyond them, and returns the text up to the end it returns.
template <typename Write>
std::string Text(Write write) {
  char buf[kFieldRoom + 16];
  std::memset(buf, '#', sizeof buf);
  const char* end = write(buf);
  EXPECT_GE(end, buf);
  EXPECT_LE(end, buf + kFieldRoom);
  for (const char* p = buf + kFieldRoom; p != buf + sizeof buf; ++p) {
    if (*p != '#') {
      ADD_FAILURE() << "a writer stored past its room";
      break;
    }
  }
  return std::string(static_cast<const char*>(buf), end);
}

// Checks each case's text as written by a fresh Writer and by one Writer
// that takes every case, forwards and then backwards, so that its caches
// carry over; put(writer, case, out) writes a case's text.
template <typename Writer, typename Case, size_t N, typename Put>
void ExpectTexts(const Case (&cases)[N], Put put) {
  Writer carried;
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t i = 0; i < N; ++i) {
      const Case& c = cases[pass == 0 ? i : N - 1 - i];
      SCOPED_TRACE(c.text);
      Writer fresh;
      EXPECT_EQ(Text([&](char* out) { return put(fresh, c, out); }), c.text);
      EXPECT_EQ(Text([&](char* out) { return put(carried, c, out); }), c.text);
    }
  }
}

// The civil time of t seconds and ms milliseconds in zone, the plain way.
std::string ReferenceTime(int64_t t, uint32_t ms, const cctz::time_zone& zone) {
  return cctz::format("%Y-%m-%d %H:%M:%S", UnixSeconds(t), zone) + "." +
         std::string(1, static_cast<char>('0' + ms / 100)) +
         static_cast<char>('0' + ms / 10 % 10) + static_cast<char>('0' + ms % 10);
}

struct TimeCase {
  const char* zone;
  uint64_t t;
  uint32_t ms;
  const char* text;
};

TEST(FieldTextTest, LocalTimes) {
  const TimeCase cases[] = {
      {"UTC", 0, 0, "1970-01-01 00:00:00.000"},
      // Minute and day boundaries.
      {"UTC", 59, 999, "1970-01-01 00:00:59.999"},
      {"UTC", 60, 0, "1970-01-01 00:01:00.000"},
      {"UTC", 86399, 1, "1970-01-01 23:59:59.001"},
      {"UTC", 86400, 0, "1970-01-02 00:00:00.000"},
      {"UTC", 951868799, 500, "2000-02-29 23:59:59.500"},
      {"UTC", 951868800, 500, "2000-03-01 00:00:00.500"},
      // The last instant a record can have.
      {"UTC", 4294967295ull + 65, 535, "2106-02-07 06:29:20.535"},
      // West of Greenwich, the first instants are local times before 1970.
      {"America/Santiago", 0, 0, "1969-12-31 21:00:00.000"},
      {"America/Santiago", 59, 1, "1969-12-31 21:00:59.001"},
      // Santiago falls back at 2017-05-14 03:00 UTC and springs forward at
      // 2017-08-13 04:00 UTC, at local midnight, so the date goes back too.
      {"America/Santiago", 1494730799, 999, "2017-05-13 23:59:59.999"},
      {"America/Santiago", 1494730800, 0, "2017-05-13 23:00:00.000"},
      {"America/Santiago", 1502596799, 999, "2017-08-12 23:59:59.999"},
      {"America/Santiago", 1502596800, 0, "2017-08-13 01:00:00.000"},
      // Vienna springs forward at 2017-03-26 01:00 UTC and falls back at
      // 2017-10-29 01:00 UTC: the hour 02 is shown twice.
      {"Europe/Vienna", 1490489999, 999, "2017-03-26 01:59:59.999"},
      {"Europe/Vienna", 1490490000, 0, "2017-03-26 03:00:00.000"},
      {"Europe/Vienna", 1509238799, 500, "2017-10-29 02:59:59.500"},
      {"Europe/Vienna", 1509238800, 500, "2017-10-29 02:00:00.500"},
      {"Europe/Vienna", 4294967295u, 0, "2106-02-07 07:28:15.000"},
      // Half an hour forward, to an offset of 11 hours.
      {"Australia/Lord_Howe", 1506785399, 0, "2017-10-01 01:59:59.000"},
      {"Australia/Lord_Howe", 1506785400, 0, "2017-10-01 02:30:00.000"},
      {"Asia/Kathmandu", 504921600, 0, "1986-01-01 05:45:00.000"},
  };
  // One writer per zone, whose caches carry over from case to case, in the
  // table's order and then backwards.
  std::vector<std::pair<std::string, TimeText>> writers;
  auto writer = [&](const char* zone) -> TimeText& {
    for (auto& [name, w] : writers) {
      if (name == zone) return w;
    }
    return writers.emplace_back(zone, TimeText(LoadLocalZone(zone))).second;
  };
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t i = 0; i < std::size(cases); ++i) {
      const TimeCase& c = cases[pass == 0 ? i : std::size(cases) - 1 - i];
      SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.t) + "." +
                   std::to_string(c.ms));
      const cctz::time_zone zone = LoadLocalZone(c.zone);
      TimeText fresh(zone);
      EXPECT_EQ(Text([&](char* out) { return fresh.Put(c.t, c.ms, out); }), c.text);
      EXPECT_EQ(Text([&](char* out) { return writer(c.zone).Put(c.t, c.ms, out); }),
                c.text);
      EXPECT_EQ(Text([&](char* out) { return fresh.PutMs(c.t * 1000 + c.ms, out); }),
                c.text);
      EXPECT_EQ(ReferenceTime(static_cast<int64_t>(c.t), c.ms, zone), c.text);
    }
  }
}

TEST(FieldTextTest, LocalTimeKeepsTheSeparatorAfterIt) {
  TimeText text(cctz::utc_time_zone());
  char buf[kFieldRoom];
  const char* end = text.Put(1500000000, 120, buf);
  ASSERT_EQ(end, buf + 23);
  EXPECT_EQ(std::string(static_cast<const char*>(buf), end + 2), "2017-07-14 02:40:00.120, ");
}

TEST(FieldTextTest, UtcTimes) {
  const struct {
    uint64_t ms;
    const char* text;
  } cases[] = {
      {0, "1970-01-01T00:00:00.000Z"},
      {59999, "1970-01-01T00:00:59.999Z"},
      {60000, "1970-01-01T00:01:00.000Z"},
      {86399999, "1970-01-01T23:59:59.999Z"},
      {86400000, "1970-01-02T00:00:00.000Z"},
      {1500000000120, "2017-07-14T02:40:00.120Z"},
      {951868799999, "2000-02-29T23:59:59.999Z"},
      {951868800000, "2000-03-01T00:00:00.000Z"},
      {4294967295000 + 65535, "2106-02-07T06:29:20.535Z"},
  };
  ExpectTexts<UtcText>(cases, [](UtcText& w, const auto& c, char* out) {
    return w.PutMs(c.ms, out);
  });
}

// Second by second, with varying milliseconds, over each change of offset
// of a zone in a year and across the minutes around it, through one writer.
TEST(FieldTextTest, LocalTimesAcrossChanges) {
  const struct {
    const char* zone;
    uint64_t change;
  } cases[] = {
      {"Europe/Vienna", 1490490000},    {"Europe/Vienna", 1509238800},
      {"America/Santiago", 1494730800}, {"America/Santiago", 1502596800},
      {"Australia/Lord_Howe", 1506785400}, {"UTC", 1500000000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.change));
    const cctz::time_zone zone = LoadLocalZone(c.zone);
    TimeText text(zone);
    int failures = 0;
    for (uint64_t t = c.change - 200; t < c.change + 200 && failures < 5; ++t) {
      const auto ms = static_cast<uint32_t>(t * 37 % 1000);
      const std::string want = ReferenceTime(static_cast<int64_t>(t), ms, zone);
      const std::string got = Text([&](char* out) { return text.Put(t, ms, out); });
      if (got != want) {
        ADD_FAILURE() << t << ": " << got << " instead of " << want;
        ++failures;
      }
    }
  }
}

TEST(FieldTextTest, Coordinates) {
  const struct {
    int32_t v;
    const char* text;
  } cases[] = {
      {0, "0.0000"},
      {5, "0.0005"},
      {-5, "-0.0005"},
      {1, "0.0001"},
      {-1, "-0.0001"},
      {9999, "0.9999"},
      {-9999, "-0.9999"},
      {10000, "1.0000"},
      {-10000, "-1.0000"},
      {-338568, "-33.8568"},
      {514769, "51.4769"},
      {-31, "-0.0031"},
      {900000, "90.0000"},
      {-900000, "-90.0000"},
      {899999, "89.9999"},
      {-899999, "-89.9999"},
      {1800000, "180.0000"},
      {-1800000, "-180.0000"},
      {1799999, "179.9999"},
      {-1799999, "-179.9999"},
      {INT32_MAX, "214748.3647"},
      {INT32_MIN, "-214748.3648"},
      {-2147480000, "-214748.0000"},
  };
  ExpectTexts<CoordinateText>(cases, [](CoordinateText& w, const auto& c, char* out) {
    return w.Put(c.v, out);
  });
}

// Every value near the edges of whole parts and of the ranges, one way and
// the other through one writer, against printf.
TEST(FieldTextTest, CoordinatesAcrossWholeParts) {
  const int32_t centres[] = {0, 10000, -10000, 900000, -900000, 1800000, -1800000,
                             INT32_MAX - 20, INT32_MIN + 20};
  CoordinateText text;
  int failures = 0;
  for (int32_t centre : centres) {
    for (int dir = 0; dir < 2; ++dir) {
      for (int32_t k = -20; k <= 20 && failures < 5; ++k) {
        const int32_t v = centre + (dir == 0 ? k : -k);
        char want[32];
        std::snprintf(want, sizeof want, "%.4f", v / 10000.0);
        const std::string got = Text([&](char* out) { return text.Put(v, out); });
        if (got != want) {
          ADD_FAILURE() << v << ": " << got << " instead of " << want;
          ++failures;
        }
      }
    }
  }
}

}  // namespace
}  // namespace conv
