// The line parser: data spans, hex pairs, skipped and warned lines, one line
// at a time and in texts of many lines, on both scans.

#include "line_parser.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "canonical_span.h"
#include "quote.h"
#include "test_util.h"

namespace conv {
namespace {

using namespace conv::test;

// The bytes as hex digits with nothing between them.
std::string Packed(const Bytes& bytes) {
  std::string s = HexText(bytes);
  s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
  return s;
}

Bytes Contents(const ByteStream& b) { return Bytes(b.data(), b.data() + b.size()); }

// What a line gives by the reading rules, worked out the plain way.
struct Outcome {
  Bytes bytes;
  std::vector<std::string> warnings;
};

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

Outcome Model(std::string_view line) {
  Outcome o;
  const size_t colon = line.find(':');
  const size_t bar = line.rfind('|');
  if (colon == std::string_view::npos || bar == std::string_view::npos ||
      bar < colon) {
    o.warnings.push_back(LineWarning(line));
    return o;
  }
  const std::string_view span = line.substr(colon, bar - colon + 1);
  if (span.substr(0, 3) == ":FF") return o;
  for (size_t i = 0; i + 1 < span.size();) {
    if (HexValue(span[i]) >= 0 && HexValue(span[i + 1]) >= 0) {
      o.bytes.push_back(static_cast<uint8_t>(HexValue(span[i]) * 16 +
                                             HexValue(span[i + 1])));
      i += 2;
    } else {
      ++i;
    }
  }
  if (o.bytes.size() != 128) o.warnings.push_back(LengthWarning(o.bytes.size(), line));
  return o;
}

Outcome Parse(std::string_view line, ScanPath path) {
  ByteStream b;
  const LineNote note = ParseLine(line, &b, path);
  std::vector<std::string> warnings;
  if (note.kind != LineNote::kNone) {
    std::string message = "stale text";
    WarningText(line, note, &message);
    warnings.push_back(message);
  }
  return Outcome{Contents(b), warnings};
}

constexpr ScanPath kPaths[] = {ScanPath::kFast, ScanPath::kReference};

const char* PathName(ScanPath p) {
  return p == ScanPath::kFast ? "fast" : "reference";
}

// --- Hex pairs ---

TEST(ScanPairs, LeftmostNonOverlappingPairs) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"A", ""},
      {"AB", "AB"},
      {":ABC D E12|", "AB E1"},
      {"12345", "12 34"},
      {"fFaA09", "FF AA 09"},
      {"aB cD", "AB CD"},
      {"0g0f", "0F"},
      {"G0 0G gg", ""},
      {"1 2 3", ""},
      {"/0:9@A`a-Fg", ""},  // neighbours of the digits are no digits
      {"\xB0\xB1 \xC6\xE6", ""},
      {"x12y345z6789", "12 34 67 89"},
  };
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(text);
    Bytes out(text.size() / 2 + 1, 0xEE);
    const size_t n = ScanPairs(text.data(), text.size(), out.data());
    ASSERT_LE(n, text.size() / 2);
    out.resize(n);
    EXPECT_EQ(HexText(out), want);
  }
}

// --- One line at a time ---

TEST(ParseLine, Table) {
  const std::string full = DumpLine(0x1000, Sequence(128));
  struct Case {
    std::string name;
    std::string line;
    std::string bytes;                  // as HexText gives them
    std::vector<std::string> warnings;  // exact texts
  };
  const std::vector<Case> cases = {
      {"full line", full, HexText(Sequence(128)), {}},
      {"full line, lower case", DumpLine(0x1000, Sequence(128, 0x80), true),
       HexText(Sequence(128, 0x80)), {}},
      {"address of hex digits is no data",
       "DEADBEEF:" + full.substr(9), HexText(Sequence(128)), {}},
      {"full line without separators", "0:" + Packed(Sequence(128)) + "|",
       HexText(Sequence(128)), {}},
      {"no colon", "00000000 00 01 |..", "", {"Line not matched \"00000000 00 01 |..\""}},
      {"no bar", "00000000: 00 01", "", {"Line not matched \"00000000: 00 01\""}},
      {"bar before the colon", "|00: 01 02", "", {"Line not matched \"|00: 01 02\""}},
      {"empty line", "", "", {"Line not matched \"\""}},
      {"bare span", ":|", "", {"Length not matched 0 \":|\""}},
      {"erased line", "00000080:FF FF FF FF |....", "", {}},
      {"erased line with any count", "00000080:FF|", "", {}},
      {"erased, rest not looked at", "0:FFxyz 12 34 |", "", {}},
      {"FF without a span warns", "0:FF FF", "", {"Line not matched \"0:FF FF\""}},
      {"lower-case ff is data", "0:ff 01|", "FF 01",
       {"Length not matched 2 \"0:ff 01|\""}},
      {"mixed-case Ff is data", "0:Ff|", "FF", {"Length not matched 1 \"0:Ff|\""}},
      {"space before FF is data", "0: FF 01|", "FF 01",
       {"Length not matched 2 \"0: FF 01|\""}},
      {"FF later in the span is data", "0:b:FF|", "FF",
       {"Length not matched 1 \"0:b:FF|\""}},
      {"pairs never overlap", "0:ABC D E12|", "AB E1",
       {"Length not matched 2 \"0:ABC D E12|\""}},
      {"runs of digits", "0:12345|", "12 34", {"Length not matched 2 \"0:12345|\""}},
      {"span ends at the last bar", "0: 12 | 34 | 56", "12 34",
       {"Length not matched 2 \"0: 12 | 34 | 56\""}},
      {"text column between bars counts", "0: 41 42 |AB|", "41 42 AB",
       {"Length not matched 3 \"0: 41 42 |AB|\""}},
      {"second colon is inside the span", "1:2:34|", "34",
       {"Length not matched 1 \"1:2:34|\""}},
      {"127 pairs keep their bytes", DumpLine(0, Sequence(127)),
       HexText(Sequence(127)), {LengthWarning(127, DumpLine(0, Sequence(127)))}},
      {"129 pairs keep their bytes", DumpLine(0, Sequence(129)),
       HexText(Sequence(129)), {LengthWarning(129, DumpLine(0, Sequence(129)))}},
      // The text column of bytes 00-7F holds "0123456789", "ABCDEF" and
      // "abcdef": with a closing bar, they are pairs too.
      {"full line with a closed text column", full + "|",
       HexText(Sequence(128)) + " 01 23 45 67 89 AB CD EF AB CD EF",
       {LengthWarning(139, full + "|")}},
      {"warning quotes the whole line", "\t0:\"00\\\xE9\x7F\xC3\xA9|x",
       "00", {"Length not matched 1 \"\\t0:\\\"00\\\\\\xe9\\u007f\xC3\xA9|x\""}},
      {"carriage return inside the line", "0:1\r2|\r", "",
       {"Length not matched 0 \"0:1\\r2|\\r\""}},
  };
  for (const Case& c : cases) {
    for (ScanPath path : kPaths) {
      SCOPED_TRACE(c.name + " (" + PathName(path) + ")");
      const Outcome got = Parse(c.line, path);
      EXPECT_EQ(HexText(got.bytes), c.bytes);
      EXPECT_EQ(got.warnings, c.warnings);
    }
    // The table itself agrees with the plain reading of the rules.
    SCOPED_TRACE(c.name + " (model)");
    const Outcome model = Model(c.line);
    EXPECT_EQ(HexText(model.bytes), c.bytes);
    EXPECT_EQ(model.warnings, c.warnings);
  }
}

TEST(ParseLine, AppendsToTheStream) {
  ByteStream b;
  Collect sink;
  const std::string text = "0: 01 02|\n0:FF 03|\nnothing\n" +
                           DumpLine(0, Sequence(128, 0x10)) + "\n";
  ParseText(text.data(), text.size(), &b, ScanPath::kFast,
            [&](std::string_view line, LineNote note) {
              std::string message;
              WarningText(line, note, &message);
              sink.Warn(message);
            });
  Bytes want = {1, 2};
  for (uint8_t v : Sequence(128, 0x10)) want.push_back(v);
  EXPECT_EQ(Contents(b), want);
  EXPECT_EQ(sink.warnings,
            (std::vector<std::string>{"Length not matched 2 \"0: 01 02|\"",
                                      "Line not matched \"nothing\""}));
}

// Lines near the layout of a full dump line, each changed a little: both
// scans must agree with each other and with the rules.
TEST(ParseLine, AltersOfFullLinesMatchTheRules) {
  std::mt19937 rng(7);
  const std::string interesting = "0123456789abcdefABCDEF/:@G`g| \t\r\x80\xC6\xE6" "FF";
  size_t fast_lines = 0;
  ByteStream fast_stream, reference_stream;
  for (int round = 0; round < 10000; ++round) {
    Bytes bytes(128);
    for (uint8_t& v : bytes) v = static_cast<uint8_t>(rng());
    std::string line = DumpLine(static_cast<uint32_t>(rng()), bytes, rng() % 2);
    const int edits = static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      const size_t at = 8 + rng() % (line.size() - 8);
      const char c = rng() % 4 ? interesting[rng() % interesting.size()]
                               : static_cast<char>(rng());
      switch (rng() % 6) {
        case 0: line.insert(at, 1, c); break;
        case 1: line.erase(at, 1); break;
        default: line[at] = c; break;
      }
    }
    const Outcome model = Model(line);
    if (model.warnings.empty() && !model.bytes.empty()) ++fast_lines;
    for (ScanPath path : kPaths) {
      // One stream per scan for all rounds: a fresh one costs a mapping.
      ByteStream& b = path == ScanPath::kFast ? fast_stream : reference_stream;
      const size_t before = b.size();
      const LineNote note = ParseLine(line, &b, path);
      std::vector<std::string> warnings;
      if (note.kind != LineNote::kNone) {
        warnings.emplace_back();
        WarningText(line, note, &warnings.back());
      }
      const Outcome got{Bytes(b.data() + before, b.data() + b.size()), warnings};
      if (got.bytes != model.bytes || got.warnings != model.warnings) {
        ADD_FAILURE() << PathName(path) << " scan differs on " << Quoted(line)
                      << "\n  got  " << HexText(got.bytes)
                      << "\n  want " << HexText(model.bytes);
        return;
      }
    }
  }
  EXPECT_GT(fast_lines, 1000u);  // many lines kept the full layout
}

// What a text of whole lines gives by the rules: the lines cut at line
// feeds (each shorter than a piece here), one carriage return before a line
// feed dropped.
Outcome ModelText(std::string_view text) {
  Outcome o;
  while (!text.empty()) {
    const size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    const Outcome l = Model(line);
    o.bytes.insert(o.bytes.end(), l.bytes.begin(), l.bytes.end());
    o.warnings.insert(o.warnings.end(), l.warnings.begin(), l.warnings.end());
  }
  return o;
}

// Full lines changed a little, each followed by a full line, as texts: the
// whole-line fast path must take only lines whose data span is canonical,
// and both scans must give what the rules give.
TEST(ParseText, AltersOfFullLinesMatchTheRules) {
  std::mt19937 rng(5);
  const std::string interesting =
      "0123456789abcdefABCDEF/:@G`g| \t\r\n\x80\xC6\xE6" "FF";
  const std::string next = DumpLine(0, Sequence(128, 0x30)) + "\n";
  size_t whole_lines = 0;
  ByteStream fast_stream, reference_stream;
  for (int round = 0; round < 20000; ++round) {
    Bytes bytes(128);
    for (uint8_t& v : bytes) v = static_cast<uint8_t>(rng());
    std::string line = DumpLine(static_cast<uint32_t>(rng()), bytes, rng() % 2);
    if (rng() % 2) line.resize(line.size() - rng() % 100);  // a shorter text column
    if (rng() % 8 == 0) line += "\r";
    const int edits = static_cast<int>(rng() % 3);
    for (int e = 0; e < edits; ++e) {
      const size_t at = rng() % line.size();
      const char c = interesting[rng() % interesting.size()];
      switch (rng() % 6) {
        case 0: line.insert(at, 1, c); break;
        case 1: line.erase(at, 1 + rng() % 4); break;
        default: line[at] = c; break;
      }
    }
    const std::string text = line + "\n" + next;
    const Outcome model = ModelText(text);

    uint8_t out[128];
    if (const size_t used = DecodeCanonicalLine(text.data(), text.size(), out)) {
      ++whole_lines;
      const Outcome first = ModelText(text.substr(0, used));
      ASSERT_EQ(text[used - 1], '\n') << Quoted(line);
      ASSERT_EQ(text.find('\n'), used - 1) << Quoted(line);
      ASSERT_TRUE(first.warnings.empty()) << Quoted(line);
      ASSERT_EQ(HexText(Bytes(out, out + 128)), HexText(first.bytes)) << Quoted(line);
    }
    for (ScanPath path : kPaths) {
      // One stream per scan for all rounds: a fresh one costs a mapping.
      ByteStream& b = path == ScanPath::kFast ? fast_stream : reference_stream;
      b.Clear();
      std::vector<std::string> warnings;
      ParseText(text.data(), text.size(), &b, path,
                [&](std::string_view l, LineNote note) {
                  warnings.emplace_back();
                  WarningText(l, note, &warnings.back());
                });
      ASSERT_EQ(HexText(Contents(b)), HexText(model.bytes))
          << PathName(path) << " scan differs on " << Quoted(line);
      ASSERT_EQ(warnings, model.warnings) << PathName(path) << " on " << Quoted(line);
    }
  }
  // Many lines kept the full layout and took the whole-line path.
  if (HaveCanonicalSpanSimd()) EXPECT_GT(whole_lines, 5000u);
}

}  // namespace
}  // namespace conv
