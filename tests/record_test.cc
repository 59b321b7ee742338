// Position records: the 16 packed bytes and their fields.

#include "record.h"

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_util.h"

namespace conv {
namespace {

using test::DecodeHex;
using test::Hex;

// Pins the byte layout of a position record in both directions: fixed rows check each decoded
// field and encode it again, and random records check that decoding followed by encoding loses
// nothing.
TEST(Decode, FieldsAreLittleEndianAndPacked) {
  struct Case {
    std::string bytes;
    uint32_t time;
    uint16_t msec;
    int32_t lat, lon;
    uint16_t checksum;
  };
  // In the second row 00 2F 68 59 reads as 0x59682F00, which is 1500000000, and FA 00 as 250. The
  // fourth row's bytes all differ, so a swapped or shifted byte shows up in some field.
  const Case cases[] = {
      {"00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", 0, 0, 0, 0, 0},
      {"00 2F 68 59 FA 00 40 E2 01 00 F1 FB 09 00 34 12", 1500000000, 250,
       123456, 654321, 0x1234},
      {"FF FF FF FF FF FF 00 00 00 80 FF FF FF 7F CD AB", 4294967295u, 65535,
       INT32_MIN, INT32_MAX, 0xABCD},
      {"01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10", 0x04030201, 0x0605,
       0x0A090807, 0x0E0D0C0B, 0x100F},
      {"00 00 00 00 00 00 FF FF FF FF FB FF FF FF 00 00", 0, 0, -1, -5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    const data d = DecodeHex(c.bytes);
    EXPECT_EQ(d.Time, c.time);
    EXPECT_EQ(d.Msec, c.msec);
    EXPECT_EQ(d.Latitude, c.lat);
    EXPECT_EQ(d.Longitude, c.lon);
    EXPECT_EQ(d.Checksum, c.checksum);
    // Encode gives the bytes back.
    uint8_t bytes[kRecordSize];
    Encode(d, bytes);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + kRecordSize), Hex(c.bytes));
  }
}

// Any 16 bytes must survive, whatever values the fields take. The fixed seed makes a failure
// repeatable.
TEST(Encode, RoundTripsEveryField) {
  std::mt19937_64 rng(1);
  for (int i = 0; i < 1000; ++i) {
    uint8_t bytes[kRecordSize];
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
    data d;
    Decode(bytes, &d);
    uint8_t again[kRecordSize];
    Encode(d, again);
    ASSERT_EQ(std::memcmp(bytes, again, kRecordSize), 0);
  }
}


}  // namespace
}  // namespace conv
