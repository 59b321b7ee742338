// Dumps of every kind of line, for the tests that compare the fast paths
// and the engines with the reference.

#ifndef CONV_TESTS_RANDOM_DUMP_H_
#define CONV_TESTS_RANDOM_DUMP_H_

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "dump_text.h"
#include "record.h"
#include "test_util.h"

namespace conv::test {

inline std::string Hex2(unsigned v, bool lower) {
  char buf[3];
  std::snprintf(buf, sizeof buf, lower ? "%02x" : "%02X", v & 0xFF);
  return buf;
}

// A dump of random bytes, mixing canonical lines with every kind of line
// that must leave the fast path: erased lines, short and long lines, odd
// separators, carriage returns, bars in the text column, binary bytes, lines
// over 4096 bytes.
inline std::string RandomDump(std::mt19937& rng, size_t lines) {
  std::string dump;
  auto pick = [&](unsigned n) { return rng() % n; };
  for (size_t i = 0; i < lines; ++i) {
    char addr[16];
    std::snprintf(addr, sizeof addr, "%08zX", i * 128);
    std::string line = addr;
    const unsigned kind = pick(100);
    if (kind < 70) {  // canonical, sometimes with a flaw
      const bool lower = pick(8) == 0;
      line += ":";
      for (int k = 0; k < 128; ++k) line += " " + Hex2(rng(), lower);
      line += " |";
      for (int k = 0; k < 16; ++k) line += static_cast<char>(' ' + pick(95));
      if (pick(10) == 0) {  // one damaged byte anywhere in the span
        const size_t at = 9 + pick(387);
        line[at] = "G: |x\t0a"[pick(8)];
      }
    } else if (kind < 76) {
      line += ":FF";
      for (int k = 0; k < 127; ++k) line += " FF";
      line += " |";
    } else if (kind < 82) {  // 127 or 129 pairs
      line += ":";
      const int n = pick(2) ? 127 : 129;
      for (int k = 0; k < n; ++k) line += " " + Hex2(rng(), false);
      line += " |";
    } else if (kind < 86) {  // a second bar in a text column
      line += ":";
      for (int k = 0; k < 128; ++k) line += " " + Hex2(rng(), false);
      line += " |AB|";
    } else if (kind < 90) {
      line = pick(2) ? "" : "no data here";
    } else if (kind < 94) {  // binary bytes
      const size_t n = pick(600);
      for (size_t k = 0; k < n; ++k) line += static_cast<char>(rng());
    } else if (kind < 97) {  // pairs packed without separators
      line += ":";
      for (int k = 0; k < 128; ++k) line += Hex2(rng(), false);
      line += "|";
    } else {  // longer than a piece
      line += ":";
      const size_t n = 1300 + pick(2000);
      for (size_t k = 0; k < n; ++k) line += " " + Hex2(rng(), false);
      line += " |";
    }
    if (pick(20) == 0) line += '\r';
    if (line.find('\n') != std::string::npos) line.erase(line.find('\n'));
    dump += line;
    dump += '\n';
  }
  if (pick(2)) dump.pop_back();  // no final line feed
  return dump;
}

// A dump of n plausible records (test_util.h's Track(): now and then a
// wild one, out of range or back in time) in lines of 128 bytes, among
// lines that warn: lines without data, erased lines, lines of 64 bytes, and
// a line of 127 bytes made up for by one of 129. With cut, it ends with 5
// bytes of a record that never ends.
inline std::string MixedTrackDump(std::mt19937& rng, const std::vector<data>& records,
                                  bool cut) {
  std::vector<uint8_t> bytes = EncodeRecords(records);
  if (cut) bytes.insert(bytes.end(), {1, 2, 3, 4, 5});
  std::string dump = "logger dump\n";
  uint32_t address = 0;
  for (size_t at = 0; at < bytes.size();) {
    const unsigned kind = rng() % 40;
    size_t n = 128;
    if (kind == 0) {
      dump += "-- no data " + std::to_string(at) + " --\n";
    } else if (kind == 1) {
      dump += "FFFFFFFF:FF FF FF FF |erased\n";
    } else if (kind == 2) {
      n = 64;
    } else if (kind == 3 && at + 256 <= bytes.size()) {
      dump += DumpLine(address, Bytes(bytes.begin() + at, bytes.begin() + at + 127)) + "\n";
      at += 127;
      address += 127;
      n = 129;
    }
    n = std::min(n, bytes.size() - at);
    dump += DumpLine(address, Bytes(bytes.begin() + at, bytes.begin() + at + n)) + "\n";
    at += n;
    address += static_cast<uint32_t>(n);
  }
  return dump;
}

}  // namespace conv::test

#endif  // CONV_TESTS_RANDOM_DUMP_H_
