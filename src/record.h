// The position record: 16 bytes of the byte stream, little-endian, packed.
//
//   offset  size  field
//        0     4  Time       seconds since 1970-01-01 00:00:00 UTC (unsigned)
//        4     2  Msec       milliseconds added to Time; 1000 or more carry
//        6     4  Latitude   1/10000 degree (signed)
//       10     4  Longitude  1/10000 degree (signed)
//       14     2  Checksum   carried, never checked nor printed

#ifndef CONV_RECORD_H_
#define CONV_RECORD_H_

#include <cstddef>
#include <cstdint>

namespace conv {

constexpr size_t kRecordSize = 16;

struct data {
  uint32_t Time;
  uint16_t Msec;
  int32_t Latitude;
  int32_t Longitude;
  uint16_t Checksum;
};

// Fills d from the 16 bytes at p, field by field, least significant byte
// first.
inline void Decode(const uint8_t* p, data* d) {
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

// Writes d as its 16 bytes at p: the inverse of Decode.
inline void Encode(const data& d, uint8_t* p) {
  const uint32_t lat = static_cast<uint32_t>(d.Latitude);
  const uint32_t lon = static_cast<uint32_t>(d.Longitude);
  for (int i = 0; i < 4; ++i) {
    p[i] = static_cast<uint8_t>(d.Time >> (8 * i));
    p[6 + i] = static_cast<uint8_t>(lat >> (8 * i));
    p[10 + i] = static_cast<uint8_t>(lon >> (8 * i));
  }
  p[4] = static_cast<uint8_t>(d.Msec);
  p[5] = static_cast<uint8_t>(d.Msec >> 8);
  p[14] = static_cast<uint8_t>(d.Checksum);
  p[15] = static_cast<uint8_t>(d.Checksum >> 8);
}

}  // namespace conv

#endif  // CONV_RECORD_H_
