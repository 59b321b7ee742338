/*
 * Turns integers and strings into text for the report's JSON, with one digit table behind both
 * PutVlq() and VlqDigit().
 */
#include "track/export/json.h"

#include "utf8.h"

namespace conv {

namespace {

constexpr char kVlqDigits[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

char* PutVlq(char* out, int64_t v) {
  const uint64_t u = static_cast<uint64_t>(v);
  // Unsigned arithmetic keeps the lowest int64_t from overflowing: it becomes 2^64 - 1, which
  // takes 13 digits. For -20, z is 39: digit 32 + 7 is "n", then 1 is "B".
  uint64_t z = v >= 0 ? u << 1 : (~u << 1) | 1;
  while (z >= 32) {
    *out++ = kVlqDigits[32 + (z & 31)];
    z >>= 5;
  }
  *out++ = kVlqDigits[z];
  return out;
}

char VlqDigit(int d) {
  assert(d >= 0 && d < 64);
  return kVlqDigits[d];
}

std::string JsonString(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    const unsigned char c = *p;
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      ++p;
    } else if (c < 0x20 || c == '<' || c == '>' || c == '&') {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
      ++p;
    } else if (const size_t n = Utf8Length(p, static_cast<size_t>(end - p)); n > 0) {
      out.append(reinterpret_cast<const char*>(p), n);
      p += n;
    } else {
      out += "\\ufffd";
      // Skips one byte only, so that valid text right after a bad byte is kept.
      ++p;
    }
  }
  out += '"';
  return out;
}

}  // namespace conv
