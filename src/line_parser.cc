/*
 * Extracts the bytes of one dump line and decides what to warn about it. ParseLine() finds the
 * span, has a decoder write straight to the end of the byte stream and then commits the number of
 * bytes written. WarningText() turns the returned note into a message in a separate call.
 */
#include "line_parser.h"

#include <string.h>

#include <array>

#include "quote.h"

namespace conv {

namespace {

// Value of each byte as a hex digit, or -1.
constexpr std::array<int8_t, 256> MakeHexTable() {
  std::array<int8_t, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = -1;
  for (int i = 0; i < 10; ++i) t['0' + i] = static_cast<int8_t>(i);
  for (int i = 0; i < 6; ++i) {
    t['A' + i] = static_cast<int8_t>(10 + i);
    t['a' + i] = static_cast<int8_t>(10 + i);
  }
  return t;
}
constexpr std::array<int8_t, 256> kHexValue = MakeHexTable();

}  // namespace

size_t ScanPairs(const char* p, size_t n, uint8_t* out) {
  // Unsigned, so that bytes from 0x80 up do not become negative table indexes.
  const auto* s = reinterpret_cast<const unsigned char*>(p);
  size_t count = 0;
  size_t i = 0;
  // ":1G23" gives the single byte 0x23: the colon is skipped alone, then 1G is dropped as a pair.
  while (i + 1 < n) {
    const int hi = kHexValue[s[i]];
    if (hi < 0) {
      ++i;
      continue;
    }
    const int lo = kHexValue[s[i + 1]];
    if (lo >= 0) out[count++] = static_cast<uint8_t>(hi << 4 | lo);
    i += 2;  // a non-digit at i + 1 cannot begin a pair either
  }
  return count;
}

LineNote ParseLine(std::string_view line, ByteStream* b, ScanPath scan) {
  const char* colon =
      static_cast<const char*>(memchr(line.data(), ':', line.size()));
  const char* bar =
      static_cast<const char*>(memrchr(line.data(), '|', line.size()));
  if (colon == nullptr || bar == nullptr || bar < colon) {
    return LineNote{LineNote::kNoSpan, 0};
  }
  const size_t span = static_cast<size_t>(bar - colon) + 1;
  // The size test keeps colon[2] inside the span; lower-case "ff" does not match.
  if (span >= 3 && colon[1] == 'F' && colon[2] == 'F') return LineNote{};
  // Must come before b->end() is used, as the decoders write there; two characters give at most
  // one byte.
  b->Reserve(span / 2);
  size_t pairs;
  if (scan == ScanPath::kFast && DecodeCanonicalSpan(colon, span, b->end())) {
    pairs = kPairsPerLine;
  } else {
    pairs = ScanPairs(colon, span, b->end());
  }
  b->Commit(pairs);
  if (pairs == kPairsPerLine) return LineNote{};
  return LineNote{LineNote::kPairs, static_cast<uint16_t>(pairs)};
}

void WarningText(std::string_view line, LineNote note, std::string* out) {
  if (note.kind == LineNote::kNoSpan) {
    out->assign("Line not matched ");
    AppendQuoted(line, out);
    return;
  }
  out->assign("Length not matched ");
  char digits[8];
  char* d = digits + sizeof digits;
  unsigned v = note.pairs;
  // Digits are filled in from the back, and the do-while makes 0 print as "0".
  do {
    *--d = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  out->append(d, static_cast<size_t>(digits + sizeof digits - d));
  out->push_back(' ');
  AppendQuoted(line, out);
}

}  // namespace conv
