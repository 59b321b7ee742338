#include "dump_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

namespace conv {

std::vector<uint8_t> EncodeRecords(const std::vector<data>& records) {
  std::vector<uint8_t> bytes(records.size() * kRecordSize);
  for (size_t i = 0; i < records.size(); ++i) {
    Encode(records[i], bytes.data() + i * kRecordSize);
  }
  return bytes;
}

std::string DumpText(const std::vector<uint8_t>& bytes, uint32_t address) {
  std::string text;
  for (size_t at = 0; at < bytes.size(); at += 128, address += 128) {
    const size_t end = std::min(bytes.size(), at + 128);
    char head[16];
    std::snprintf(head, sizeof head, "%08X:", address);
    text += head;
    std::string column;
    for (size_t i = at; i < end; ++i) {
      char pair[4];
      std::snprintf(pair, sizeof pair, " %02X", bytes[i]);
      text += pair;
      const bool shown = bytes[i] >= 0x20 && bytes[i] < 0x7F && bytes[i] != '|';
      column += shown ? static_cast<char>(bytes[i]) : '.';
    }
    text += " |" + column + "\n";
  }
  return text;
}

std::vector<data> CityWalk(size_t n, uint32_t seed) {
  return CityWalk(n, seed, n / 2);
}

std::vector<data> CityWalk(size_t n, uint32_t seed, size_t brk) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> turn(0, 0.12);
  std::uniform_real_distribution<double> speed(1.2, 6.0);
  std::vector<data> records;
  records.reserve(n);
  double lat = -33.8688, lon = 151.2093, heading = 0.6;  // degrees, radians
  uint32_t t = 1718000000;
  for (size_t i = 0; i < n; ++i) {
    if (i == brk) {
      t += 20 * 60;
      lat += 0.006;
      lon -= 0.007;
    }
    heading += turn(rng);
    const double metres = speed(rng);
    lat += metres * std::cos(heading) / 111195.0;
    lon += metres * std::sin(heading) / (111195.0 * std::cos(lat * M_PI / 180));
    records.push_back(data{t, static_cast<uint16_t>(i * 137 % 1000),
                           static_cast<int32_t>(std::lround(lat * 10000)),
                           static_cast<int32_t>(std::lround(lon * 10000)),
                           static_cast<uint16_t>(i)});
    ++t;
  }
  return records;
}

}  // namespace conv
