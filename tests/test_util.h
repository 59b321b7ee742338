// Helpers shared by the unit tests: dump lines and records made to order,
// a warning sink that keeps what it gets, and read and write seams that cut,
// fail or watch the I/O of a conversion.

#ifndef CONV_TESTS_TEST_UTIL_H_
#define CONV_TESTS_TEST_UTIL_H_

#include <errno.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "dump_text.h"
#include "io.h"
#include "quote.h"
#include "record.h"
#include "warnings.h"

namespace conv::test {

using Bytes = std::vector<uint8_t>;

inline std::string HexText(const Bytes& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string s;
  for (uint8_t v : bytes) {
    if (!s.empty()) s.push_back(' ');
    s.push_back(kDigits[v >> 4]);
    s.push_back(kDigits[v & 15]);
  }
  return s;
}

inline Bytes Sequence(size_t n, uint8_t first = 0) {
  Bytes bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(first + i);
  return bytes;
}

// A dump line as the dump tool writes it: address, colon, each byte as " XX",
// then " |" and an ASCII rendering of the bytes that never shows a bar.
inline std::string DumpLine(uint32_t address, const Bytes& bytes,
                            bool lower = false) {
  char head[16];
  std::snprintf(head, sizeof head, "%08X:", address);
  std::string line = head;
  for (uint8_t v : bytes) {
    char pair[8];
    std::snprintf(pair, sizeof pair, lower ? " %02x" : " %02X", v);
    line += pair;
  }
  line += " |";
  for (uint8_t v : bytes) {
    line.push_back(v >= 0x20 && v < 0x7F && v != '|' ? static_cast<char>(v) : '.');
  }
  return line;
}

inline std::string Quoted(std::string_view line) {
  std::string s;
  AppendQuoted(line, &s);
  return s;
}

inline std::string LineWarning(std::string_view line) {
  return "Line not matched " + Quoted(line);
}

inline std::string LengthWarning(size_t pairs, std::string_view line) {
  return "Length not matched " + std::to_string(pairs) + " " + Quoted(line);
}

// The bytes that hex pairs such as "00 2F 68" give.
inline Bytes Hex(const std::string& text) {
  Bytes bytes;
  for (size_t i = 0; i + 1 < text.size();) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    bytes.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return bytes;
}

// The record that 16 such pairs decode to.
inline data DecodeHex(const std::string& text) {
  const Bytes bytes = Hex(text);
  EXPECT_EQ(bytes.size(), kRecordSize);
  data d;
  std::memset(&d, 0xA5, sizeof d);  // no field may keep stale bytes
  Decode(bytes.data(), &d);
  return d;
}

// Keeps the warnings it is given.
struct Collect : WarningSink {
  void Warn(std::string_view message) override { warnings.emplace_back(message); }
  std::vector<std::string> warnings;
};

// A read seam over text. Each read returns at most the next size of chunks
// (cycling through them); at fail_at, reads fail with error instead of
// going on (fail_at past the end: the text ends normally).
struct TextReader {
  std::string text;
  std::vector<size_t> chunks = {1 << 20};
  size_t fail_at = SIZE_MAX;
  int error = EIO;

  size_t pos = 0;
  size_t calls = 0;
  bool ended = false;  // a read has returned 0 or failed

  ReadFn Fn() {
    return [this](char* buf, size_t n) -> long {
      const size_t chunk = chunks[calls++ % chunks.size()];
      if (pos >= fail_at) {
        ended = true;
        errno = error;
        return -1;
      }
      n = std::min({n, chunk, text.size() - pos, fail_at - pos});
      if (n == 0) ended = true;
      std::copy_n(text.data() + pos, n, buf);
      pos += n;
      return static_cast<long>(n);
    };
  }
};

// A write seam that keeps what is written and the size of each write, and
// fails every write from fail_from on (counting writes from 0) with error.
struct TextWriter {
  std::string text;
  std::vector<size_t> writes;
  size_t fail_from = SIZE_MAX;
  int error = ENOSPC;
  std::function<void()> on_write;  // called before each write

  WriteFn Fn() {
    return [this](const char* p, size_t n) {
      if (on_write) on_write();
      writes.push_back(n);
      if (writes.size() > fail_from) {
        errno = error;
        return false;
      }
      text.append(p, n);
      return true;
    };
  }
};

// Checks that every write carries whole blocks of 4096 bytes (several at
// once, when there are), except a final one with the rest, under 4096
// bytes; and no write at all for an empty text.
inline ::testing::AssertionResult BlockWrites(const std::vector<size_t>& writes,
                                              size_t total) {
  size_t sum = 0;
  for (size_t i = 0; i < writes.size(); ++i) {
    sum += writes[i];
    const bool last = i + 1 == writes.size();
    if (last && total % 4096 != 0) {
      if (writes[i] != total % 4096) {
        return ::testing::AssertionFailure()
               << "the final write has " << writes[i] << " bytes, not "
               << total % 4096;
      }
    } else if (writes[i] == 0 || writes[i] % 4096 != 0) {
      return ::testing::AssertionFailure()
             << "write " << i << " of " << writes.size() << " has " << writes[i]
             << " bytes, not whole blocks of 4096";
    }
  }
  if (sum != total) {
    return ::testing::AssertionFailure() << sum << " bytes written, not " << total;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace conv::test

#endif  // CONV_TESTS_TEST_UTIL_H_
