// RFC 3339 instants for the window of time: what is read, to the
// millisecond, what is refused, and instants written back.

#include "track/instant.h"

#include <cstdint>

#include <gtest/gtest.h>

namespace conv {
namespace {

// An offset is taken away to reach UTC: 19:30 at -04:30 is 24:00, midnight of the next day. Digits
// beyond the millisecond round up, not to the nearest: .1231 gives 124. Second 60 runs on into the
// next minute, here 2017-01-01T00:00:00Z.
TEST(Instant, ReadsRfc3339) {
  struct Case {
    const char* text;
    int64_t ms;
  };
  const Case cases[] = {
      {"2024-07-11T00:00:00Z", 1720656000000},
      {"2024-07-11T00:00:00+02:00", 1720648800000},
      {"2024-07-10T19:30:00-04:30", 1720656000000},
      {"2024-07-11t00:00:00z", 1720656000000},
      {"2024-07-11 00:00:00Z", 1720656000000},
      {"2024-07-11T00:00:00.5Z", 1720656000500},
      {"2024-07-11T00:00:00.123Z", 1720656000123},
      {"2024-07-11T00:00:00.1230000Z", 1720656000123},
      {"2024-07-11T00:00:00.1231Z", 1720656000124},  // rounded up
      {"2024-07-11T00:00:00.0000001Z", 1720656000001},
      {"2016-12-31T23:59:60Z", 1483228800000},  // a leap second
      {"2024-02-29T12:00:00Z", 1709208000000},
      {"1970-01-01T00:00:00Z", 0},
      {"1969-12-31T23:59:59.999Z", -1},
      {"0000-01-01T00:00:00Z", -62167219200000},
      {"9999-12-31T23:59:59.999-23:59", 253402387139999},
      {"2106-02-07T06:28:15Z", 4294967295000},
  };
  for (const Case& c : cases) {
    // No case expects 7, so a parser that returned true without storing a result would fail.
    int64_t ms = 7;
    EXPECT_TRUE(ParseInstant(c.text, &ms)) << c.text;
    EXPECT_EQ(ms, c.ms) << c.text;
  }
}

TEST(Instant, RefusesOtherTexts) {
  // Many are near misses of accepted forms: 29 February is refused in 2023 but read in 2024,
  // second 61 but not 60, an offset of 24:00 but not 23:59.
  for (const char* text :
       {"", "2024-07-11", "2024-07-11T00:00:00", "2024-07-11T00:00Z", "24-07-11T00:00:00Z",
        "2024-7-11T00:00:00Z", "2024-07-11T0:00:00Z", "2024-13-01T00:00:00Z",
        "2024-00-01T00:00:00Z", "2023-02-29T00:00:00Z", "2024-04-31T00:00:00Z",
        "2024-07-00T00:00:00Z", "2024-07-11T24:00:00Z", "2024-07-11T00:60:00Z",
        "2024-07-11T00:00:61Z", "2024-07-11T00:00:00.Z", "2024-07-11T00:00:00+0200",
        "2024-07-11T00:00:00+24:00", "2024-07-11T00:00:00+02:60", "2024-07-11T00:00:00Z ",
        " 2024-07-11T00:00:00Z", "2024-07-11X00:00:00Z", "2024-07-11T00:00:00+2:00",
        "+2024-07-11T00:00:00Z", "2024-07-11T00:00:00ZZ"}) {
    int64_t ms = 7;
    EXPECT_FALSE(ParseInstant(text, &ms)) << text;
  }
}

TEST(Instant, WritesUtc) {
  EXPECT_EQ(InstantText(1720656000123), "2024-07-11T00:00:00.123Z");
  EXPECT_EQ(InstantText(0), "1970-01-01T00:00:00.000Z");
  // -1 has to round down to the day before; division towards zero would leave it on 1970-01-01.
  EXPECT_EQ(InstantText(-1), "1969-12-31T23:59:59.999Z");
  EXPECT_EQ(InstantText(-62167219200000), "0000-01-01T00:00:00.000Z");
  EXPECT_EQ(InstantText(253402300799999), "9999-12-31T23:59:59.999Z");
  // Seven steps of 12342870 ms come to a day and 90 ms, so the time of day shifts along the 800
  // days on each side of the epoch.
  for (int64_t ms = -86400000LL * 800; ms < 86400000LL * 800; ms += 86400000LL / 7 + 13) {
    int64_t back = 0;
    ASSERT_TRUE(ParseInstant(InstantText(ms), &back)) << ms;
    ASSERT_EQ(back, ms);
  }
}

}  // namespace
}  // namespace conv
