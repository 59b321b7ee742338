// Strict UTF-8: every valid sequence at the edges of each length, and each
// way a sequence can be invalid.

#include "utf8.h"

#include <string>

#include <gtest/gtest.h>

namespace conv {
namespace {

struct Case {
  std::string bytes;
  size_t length;  // 0: invalid
  char32_t code_point;
};

TEST(DecodeUtf8, Table) {
  const Case cases[] = {
      {std::string(1, '\0'), 1, 0},
      {"A", 1, 'A'},
      {"\x7F", 1, 0x7F},
      {"\xC2\x80", 2, 0x80},
      {"\xDF\xBF", 2, 0x7FF},
      {"\xE0\xA0\x80", 3, 0x800},
      {"\xED\x9F\xBF", 3, 0xD7FF},
      {"\xEE\x80\x80", 3, 0xE000},
      {"\xEF\xBF\xBF", 3, 0xFFFF},
      {"\xF0\x90\x80\x80", 4, 0x10000},
      {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
      {"\xC3\xA9tail", 2, 0xE9},  // what follows does not count
      // Continuation bytes alone, and lead bytes that never begin a sequence.
      {"\x80", 0, 0},
      {"\xBF", 0, 0},
      {"\xF5\x80\x80\x80", 0, 0},
      {"\xFF", 0, 0},
      // Overlong forms.
      {"\xC0\x80", 0, 0},
      {"\xC1\xBF", 0, 0},
      {"\xE0\x9F\xBF", 0, 0},
      {"\xF0\x8F\xBF\xBF", 0, 0},
      // Surrogates, and past U+10FFFF.
      {"\xED\xA0\x80", 0, 0},
      {"\xED\xBF\xBF", 0, 0},
      {"\xF4\x90\x80\x80", 0, 0},
      // Cut short, or a continuation byte missing.
      {"\xC3", 0, 0},
      {"\xE2\x82", 0, 0},
      {"\xF0\x9F\x98", 0, 0},
      {"\xC3(", 0, 0},
      {"\xE2\x82(", 0, 0},
      {"\xF0\x9F\x98(", 0, 0},
      {"\xE2(\xAC", 0, 0},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (unsigned char b : c.bytes) shown += std::to_string(b) + " ";
    SCOPED_TRACE(shown);
    const auto* p = reinterpret_cast<const unsigned char*>(c.bytes.data());
    char32_t got = 0xDEAD;
    EXPECT_EQ(DecodeUtf8(p, c.bytes.size(), &got), c.length);
    if (c.length > 0) EXPECT_EQ(got, c.code_point);
    EXPECT_EQ(Utf8Length(p, c.bytes.size()), c.length);
  }
}

}  // namespace
}  // namespace conv
