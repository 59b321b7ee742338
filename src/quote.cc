/*
 * Renders arbitrary bytes as quoted text in one left-to-right pass. AppendQuoted copies plain
 * ASCII directly and decodes the rest one character at a time, with IsPrintable deciding between
 * copy and numeric escape. No state outlives a call.
 */
#include "quote.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "utf8.h"

namespace conv {

namespace {

struct Range {
  char32_t first, last;  // inclusive
};

// Must stay sorted by first and free of overlaps, since IsPrintable does a binary search on it.
constexpr Range kPrintable[] = {
#include "printable_table.inc"
};

constexpr char kHex[] = "0123456789abcdef";

void AppendHex(char32_t c, int digits, std::string* out) {
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
    out->push_back(kHex[(c >> shift) & 0xF]);
  }
}

}  // namespace

bool IsPrintable(char32_t c) {
  // Finds the first range starting beyond c, so only the one before it can hold c.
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
    const size_t len = DecodeUtf8(p + i, n - i, &c);
    // Consuming a single byte lets decoding resume at the next one, which may start a valid
    // character.
    if (len == 0) {
      out->append("\\x");
      AppendHex(b, 2, out);
      ++i;
      continue;
    }
    // Advanced before the switch because its continue statements jump straight to the while loop;
    // the copy below steps back by len.
    i += len;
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
