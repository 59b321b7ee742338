/*
 * Makes timed position records, encodes them and writes them as hex dump text, with the listing
 * and warnings expected for them. Records go through EncodeRecords and then DumpText, whether
 * WriteDump sends the text to a file or MakeWarningDump gathers it in a string. The record makers
 * seed their own generator from the argument, so a test can repeat its data. Expected lines and
 * positions come from ReferenceLine.
 */
#include "dump_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>

#include <gtest/gtest.h>

#include "line_format.h"
#include "zone.h"

namespace conv {

std::vector<uint8_t> EncodeRecords(const std::vector<data>& records) {
  std::vector<uint8_t> bytes(records.size() * kRecordSize);
  for (size_t i = 0; i < records.size(); ++i) {
    Encode(records[i], bytes.data() + i * kRecordSize);
  }
  return bytes;
}

std::string DumpText(const std::vector<uint8_t>& bytes, uint32_t address) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  // A full line takes 9 characters of address and colon, 384 of pairs, 2 for " |", 128 of ASCII
  // and a line feed, 524 in all; the extra 524 leaves room for a short last line.
  text.reserve(bytes.size() / 128 * 524 + 524);
  for (size_t at = 0; at < bytes.size(); at += 128, address += 128) {
    const size_t end = std::min(bytes.size(), at + 128);
    char head[16];
    std::snprintf(head, sizeof head, "%08X:", address);
    text += head;
    std::string column;
    for (size_t i = at; i < end; ++i) {
      const uint8_t b = bytes[i];
      text += {' ', kDigits[b >> 4], kDigits[b & 15]};
      column += b >= 0x20 && b < 0x7F && b != '|' ? static_cast<char>(b) : '.';
    }
    text += " |" + column + "\n";
  }
  return text;
}

void WriteDump(const std::filesystem::path& path, const std::vector<data>& records) {
  std::ofstream out(path, std::ios::binary);
  constexpr size_t kPart = 1 << 16;  // records, a multiple of 8
  for (size_t at = 0; at < records.size(); at += kPart) {
    const std::vector<data> part(
        records.begin() + at, records.begin() + std::min(records.size(), at + kPart));
    // Eight records fill a line of 128 bytes, so a part ending on a multiple of 8 leaves no short
    // line in mid-dump, and the addresses run on from part to part.
    out << DumpText(EncodeRecords(part), static_cast<uint32_t>(at * kRecordSize));
  }
  // Closing flushes what is still buffered, so a write that fails only then shows in good() too.
  out.close();
  EXPECT_TRUE(out.good()) << "cannot write " << path;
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
    // Added to the usual second, this puts record brk 1201 seconds after record brk - 1; a brk of
    // n or more gives no break.
    if (i == brk) {
      t += 20 * 60;
      lat += 0.006;
      lon -= 0.007;
    }
    heading += turn(rng);
    const double metres = speed(rng);
    lat += metres * std::cos(heading) / 111195.0;
    // A degree of longitude shrinks with the cosine of the latitude, so the same metres make more
    // degrees of it.
    lon += metres * std::sin(heading) / (111195.0 * std::cos(lat * M_PI / 180));
    records.push_back(data{t, static_cast<uint16_t>(i * 137 % 1000),
                           static_cast<int32_t>(std::lround(lat * 10000)),
                           static_cast<int32_t>(std::lround(lon * 10000)),
                           static_cast<uint16_t>(i)});
    ++t;
  }
  return records;
}

std::vector<data> Track(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<data> records;
  uint32_t time = 1490480000;
  int32_t lat = 525200, lon = 134050;
  for (size_t i = 0; i < n; ++i) {
    time += 1 + rng() % 2;
    lat += static_cast<int32_t>(rng() % 21) - 10;
    lon += static_cast<int32_t>(rng() % 21) - 10;
    data d{time, static_cast<uint16_t>(rng() % 1000), lat, lon,
           static_cast<uint16_t>(rng())};
    // Only d is replaced: time, lat and lon stay as they were, so the next record resumes the
    // track from before the jump.
    if (rng() % 50 == 0) {
      d = data{static_cast<uint32_t>(rng()), static_cast<uint16_t>(rng()),
               static_cast<int32_t>(rng()), static_cast<int32_t>(rng()), 0};
    }
    records.push_back(d);
  }
  return records;
}

std::string Listing(const std::vector<data>& records, const char* tz) {
  const cctz::time_zone zone = LoadLocalZone(tz);
  std::string text;
  for (const data& d : records) text += ReferenceLine(d, zone);
  return text;
}

WarningDump MakeWarningDump(size_t lines, const std::function<bool(size_t)>& junk,
                            const std::function<bool(size_t, size_t)>& far) {
  WarningDump d;
  d.records = CityWalk(8 * lines);
  const cctz::time_zone utc = LoadLocalZone("UTC");
  for (size_t i = 0; i < lines; ++i) {
    if (junk(i)) {
      const std::string line = "junk " + std::to_string(i);
      d.text += line + "\n";
      d.line_warnings.push_back("Line not matched \"" + line + "\"");
    }
    for (size_t k = 0; k < 8; ++k) {
      data& r = d.records[8 * i + k];
      if (!far(i, k)) continue;
      r.Latitude = 950000;
      // "YYYY-MM-DD hh:mm:ss.mmm, LAT, LON\n": the coordinates as conv
      // lists them.
      const std::string listed = ReferenceLine(r, utc);
      // The time with its comma and space takes 25 characters; the 26th taken off the length is
      // the line feed.
      d.position_warnings.push_back("Position out of range in record " +
                                    std::to_string(8 * i + k) + ": " +
                                    listed.substr(25, listed.size() - 26));
    }
    // Copied after the loop above, so that the encoded bytes carry the changed latitudes.
    const std::vector<data> line(d.records.begin() + 8 * i,
                                 d.records.begin() + 8 * i + 8);
    d.text += DumpText(EncodeRecords(line), static_cast<uint32_t>(128 * i));
  }
  return d;
}

}  // namespace conv
