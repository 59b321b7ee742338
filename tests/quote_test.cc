// Quoting of dump lines in warnings.

#include "quote.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace conv {
namespace {

// Checks how the bytes of a dump line become quoted text in a warning, and which code points may
// stand there unescaped. Quote() starts from an empty string, so each table row sees just what
// AppendQuoted() adds, while a separate test hands it a string that already holds text. The
// category test asks IsPrintable() about code points directly, with no UTF-8 decoding in between.
std::string Quote(std::string_view bytes) {
  std::string out;
  AppendQuoted(bytes, &out);
  return out;
}

TEST(AppendQuoted, Table) {
  struct Case {
    std::string name;
    std::string bytes;
    std::string quoted;  // without the enclosing quotes
  };
  // NUL needs its length passed to the string constructor, since a plain literal would end at it.
  // In a broken sequence the bad byte alone is escaped and reading goes on with the next: E2 C3 A9
  // gives \xe2 and then the letter C3 A9 whole. The literal before "A" is split because A would
  // otherwise count as another hex digit of \x82.
  const std::vector<Case> cases = {
      {"empty", "", ""},
      {"plain ASCII", "00000000: 12 AB |x~", "00000000: 12 AB |x~"},
      {"tab", "a\tb", "a\\tb"},
      {"named escapes", "\a\b\f\n\r\v", "\\a\\b\\f\\n\\r\\v"},
      {"quote and backslash", "\"\\", "\\\"\\\\"},
      {"NUL", std::string("\0", 1), "\\x00"},
      {"other controls", "\x01\x1b\x1f", "\\x01\\x1b\\x1f"},
      {"DEL", "\x7f", "\\u007f"},
      {"lone E9", "caf\xe9!", "caf\\xe9!"},
      {"two-byte letter", "caf\xc3\xa9", "caf\xc3\xa9"},
      {"C1 control U+0085", "\xc2\x85", "\\u0085"},
      {"no-break space U+00A0", "\xc2\xa0", "\\u00a0"},
      {"soft hyphen U+00AD", "\xc2\xad", "\\u00ad"},
      {"combining mark U+0301", "e\xcc\x81", "e\xcc\x81"},
      {"line separator U+2028", "\xe2\x80\xa8", "\\u2028"},
      {"ideographic space U+3000", "\xe3\x80\x80", "\\u3000"},
      {"byte order mark U+FEFF", "\xef\xbb\xbf", "\\ufeff"},
      {"private use U+E000", "\xee\x80\x80", "\\ue000"},
      {"euro sign U+20AC", "\xe2\x82\xac", "\xe2\x82\xac"},
      {"CJK letter U+4E2D", "\xe4\xb8\xad", "\xe4\xb8\xad"},
      {"replacement character U+FFFD", "\xef\xbf\xbd", "\xef\xbf\xbd"},
      {"unassigned U+0378", "\xcd\xb8", "\\u0378"},
      // Later Unicode versions than 9.0 assign these; 9.0 does not.
      {"bitcoin sign U+20BF", "\xe2\x82\xbf", "\\u20bf"},
      {"face with monocle U+1F9D0", "\xf0\x9f\xa7\x90", "\\U0001f9d0"},
      {"CJK extension G U+30000", "\xf0\xb0\x80\x80", "\\U00030000"},
      {"emoji U+1F600", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
      {"shopping trolley U+1F6D2 (new in 9.0)", "\xf0\x9f\x9b\x92",
       "\xf0\x9f\x9b\x92"},
      {"noncharacter U+10FFFF", "\xf4\x8f\xbf\xbf", "\\U0010ffff"},
      {"tag U+E0041", "\xf3\xa0\x81\x81", "\\U000e0041"},
      // Invalid UTF-8: every byte on its own.
      {"overlong NUL", "\xc0\x80", "\\xc0\\x80"},
      {"overlong slash", "\xe0\x80\xaf", "\\xe0\\x80\\xaf"},
      {"overlong four bytes", "\xf0\x8f\xbf\xbf", "\\xf0\\x8f\\xbf\\xbf"},
      {"surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"above U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
      {"lead bytes F5 and FF", "\xf5\xff", "\\xf5\\xff"},
      {"lone continuation", "\x80z", "\\x80z"},
      {"truncated two-byte", "\xc3", "\\xc3"},
      {"truncated three-byte", "\xe2\x82", "\\xe2\\x82"},
      {"truncated four-byte", "\xf0\x9f\x98", "\\xf0\\x9f\\x98"},
      {"truncated before ASCII", "\xe2\x82" "A", "\\xe2\\x82A"},
      {"truncated before a valid letter", "\xe2\xc3\xa9", "\\xe2\xc3\xa9"},
      {"mixed line", "0:\t\"FF\"|\xe9\x7f\xc3\xa9\\",
       "0:\\t\\\"FF\\\"|\\xe9\\u007f\xc3\xa9\\\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Quote(c.bytes), "\"" + c.quoted + "\"");
  }
}

// Text already in the string must survive, with the opening quote placed after it, so that a
// message can be built up in one string.
TEST(AppendQuoted, AppendsToWhatIsThere) {
  std::string out = "Line not matched ";
  AppendQuoted("a\tb", &out);
  EXPECT_EQ(out, "Line not matched \"a\\tb\"");
}

TEST(IsPrintable, Categories) {
  const char32_t printable[] = {
      U' ', U'A', U'~', U'0', U'!',
      0x00E9,   // letter
      0x0301,   // mark
      0x00B2,   // number
      0x00AB,   // punctuation
      0x20AC,   // symbol
      0x1F600,  // symbol, supplementary plane
      0x1F6D2,  // assigned in 9.0
      0x2F800,  // CJK compatibility ideograph supplement
  };
  const char32_t not_printable[] = {
      0x00, 0x09, 0x1F, 0x7F, 0x85,
      0x00A0,    // space separator other than ASCII space
      0x00AD,    // format
      0x2028,    // line separator
      0x3000,    // ideographic space
      0xE000,    // private use
      0xFFFE,    // noncharacter
      0x0378,    // unassigned
      0x20BF,    // assigned only after 9.0
      0x1F9D0,   // assigned only after 9.0
      0x30000,   // assigned only after 9.0
      0x10FFFF,  // noncharacter, the last code point
  };
  // The cast makes the stream print the failing code point as a hex number; C++20 deletes char32_t
  // output to a narrow stream.
  for (char32_t c : printable) EXPECT_TRUE(IsPrintable(c)) << std::hex << static_cast<uint32_t>(c);
  for (char32_t c : not_printable) EXPECT_FALSE(IsPrintable(c)) << std::hex << static_cast<uint32_t>(c);
}

}  // namespace
}  // namespace conv
