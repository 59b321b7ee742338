#include "quote.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace conv {

namespace {

struct Range {
  char32_t first, last;  // inclusive
};

constexpr Range kPrintable[] = {
#include "printable_table.inc"
};

constexpr char kHex[] = "0123456789abcdef";

void AppendHex(char32_t c, int digits, std::string* out) {
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
    out->push_back(kHex[(c >> shift) & 0xF]);
  }
}

// Decodes one strict UTF-8 sequence at p[0..n); returns its length, or 0 when
// p does not start a valid sequence (bad lead byte, missing or bad
// continuation, overlong form, surrogate, or above U+10FFFF).
int DecodeUtf8(const unsigned char* p, size_t n, char32_t* c) {
  const unsigned char b0 = p[0];
  if (b0 < 0x80) {
    *c = b0;
    return 1;
  }
  int len;
  char32_t min;
  unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, min = 0x80, *c = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, min = 0x800, *c = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, min = 0x10000, *c = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (n < static_cast<size_t>(len)) return 0;
  if (p[1] < lo || p[1] > hi) return 0;
  for (int i = 1; i < len; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    *c = (*c << 6) | (p[i] & 0x3F);
  }
  return *c >= min ? len : 0;
}

}  // namespace

bool IsPrintable(char32_t c) {
  const Range* r = std::upper_bound(
      std::begin(kPrintable), std::end(kPrintable), c,
      [](char32_t v, const Range& range) { return v < range.first; });
  return r != std::begin(kPrintable) && c <= std::prev(r)->last;
}

void AppendQuoted(std::string_view bytes, std::string* out) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  out->push_back('"');
  size_t i = 0;
  while (i < n) {
    const unsigned char b = p[i];
    // Fast case: plain ASCII that shows as itself.
    if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\') {
      out->push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    char32_t c;
    const int len = DecodeUtf8(p + i, n - i, &c);
    if (len == 0) {
      out->append("\\x");
      AppendHex(b, 2, out);
      ++i;
      continue;
    }
    i += static_cast<size_t>(len);
    switch (c) {
      case '"': out->append("\\\""); continue;
      case '\\': out->append("\\\\"); continue;
      case '\a': out->append("\\a"); continue;
      case '\b': out->append("\\b"); continue;
      case '\f': out->append("\\f"); continue;
      case '\n': out->append("\\n"); continue;
      case '\r': out->append("\\r"); continue;
      case '\t': out->append("\\t"); continue;
      case '\v': out->append("\\v"); continue;
      default: break;
    }
    if (IsPrintable(c)) {
      out->append(reinterpret_cast<const char*>(p + i - len), len);
    } else if (c < 0x20) {
      out->append("\\x");
      AppendHex(c, 2, out);
    } else if (c <= 0xFFFF) {
      out->append("\\u");
      AppendHex(c, 4, out);
    } else {
      out->append("\\U");
      AppendHex(c, 8, out);
    }
  }
  out->push_back('"');
}

}  // namespace conv
