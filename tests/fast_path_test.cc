// The fast paths (SIMD decoding of canonical spans, the two-core engine)
// must give byte for byte what the plain scalar, sequential reference gives.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "canonical_span.h"
#include "dump_reader.h"
#include "engine.h"
#include "line_format.h"
#include "listing.h"
#include "pipeline.h"
#include "test_util.h"
#include "zone.h"

namespace conv {
namespace {

std::string Hex2(unsigned v, bool lower) {
  char buf[3];
  std::snprintf(buf, sizeof buf, lower ? "%02x" : "%02X", v & 0xFF);
  return buf;
}

// A dump mixing canonical lines with every kind of line that must leave the
// fast path: erased lines, short and long lines, odd separators, carriage
// returns, bars in the text column, binary bytes, lines over 4096 bytes.
std::string RandomDump(std::mt19937& rng, size_t lines) {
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

// Where two long texts first differ, line by line, for failure messages.
std::string FirstDifference(const std::string& a, const std::string& b) {
  size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  const size_t line_start = a.rfind('\n', at == 0 ? 0 : at - 1);
  const size_t from = line_start == std::string::npos ? 0 : line_start + 1;
  return "first difference at byte " + std::to_string(at) + ":\n  " +
         a.substr(from, a.find('\n', from) - from) + "\n  " +
         b.substr(from, b.find('\n', from) - from) + "\nsizes " +
         std::to_string(a.size()) + " and " + std::to_string(b.size());
}

TEST(FastPath, CanonicalSpanDecodesLikeTheScalarScan) {
  std::mt19937 rng(7);
  for (int round = 0; round < 2000; ++round) {
    std::string span = ":";
    for (int k = 0; k < 128; ++k) span += " " + Hex2(rng(), round % 3 == 0);
    span += " |";
    ASSERT_EQ(span.size(), kCanonicalSpanSize);
    if (round % 2) span[1 + rng() % 385] = static_cast<char>(rng());
    uint8_t fast[128], reference[kCanonicalSpanSize / 2];
    const size_t pairs = ScanPairs(span.data(), span.size(), reference);
    if (DecodeCanonicalSpan(span.data(), span.size(), fast)) {
      ASSERT_EQ(pairs, 128u) << span;
      ASSERT_EQ(0, memcmp(fast, reference, 128)) << span;
    } else {
      // With the SIMD path, only a span that is not canonical may be
      // refused; without it, every span is.
      ASSERT_TRUE(round % 2 || !HaveCanonicalSpanSimd()) << span;
    }
  }
}

// Every byte of a canonical span replaced by every other value, one at a
// time: the SIMD path must refuse the span or give the scalar scan's bytes,
// and it may refuse only a span that is no longer canonical.
TEST(FastPath, EverySingleByteChangeOfACanonicalSpan) {
  std::mt19937 rng(3);
  std::string canonical = ":";
  for (int k = 0; k < 128; ++k) canonical += " " + Hex2(rng(), k % 2 == 0);
  canonical += " |";
  ASSERT_EQ(canonical.size(), kCanonicalSpanSize);
  size_t decoded = 0;
  for (size_t at = 0; at < canonical.size(); ++at) {
    for (int v = 0; v < 256; ++v) {
      std::string span = canonical;
      span[at] = static_cast<char>(v);
      uint8_t fast[128], reference[kCanonicalSpanSize / 2];
      const size_t pairs = ScanPairs(span.data(), span.size(), reference);
      const bool still_canonical =
          span == canonical ||
          (at >= 1 && at <= 384 && (at - 1) % 3 != 0 && std::isxdigit(v) != 0);
      if (DecodeCanonicalSpan(span.data(), span.size(), fast)) {
        ++decoded;
        ASSERT_TRUE(still_canonical) << "at " << at << " value " << v;
        ASSERT_EQ(pairs, 128u);
        ASSERT_EQ(0, memcmp(fast, reference, 128)) << "at " << at << " value " << v;
      } else {
        ASSERT_TRUE(!still_canonical || !HaveCanonicalSpanSimd())
            << "at " << at << " value " << v;
      }
    }
  }
  if (HaveCanonicalSpanSimd()) EXPECT_GT(decoded, 0u);
}

// One conversion of dump, by engine, with the scan given, in zone.
struct Result {
  std::string listing;
  std::vector<std::string> warnings;
  std::vector<size_t> writes;
  Outcome outcome;
};

Result Convert(const std::string& dump, Outcome (*engine)(const Conversion&),
               ScanPath scan, const cctz::time_zone& zone, bool hold,
               size_t read_chunk) {
  test::TextReader in{dump, {read_chunk}};
  test::TextWriter out;
  test::Collect warnings;
  DumpReader reader(in.Fn(), "in.dump");
  BlockWriter listing(out.Fn(), "out.txt");
  Conversion c;
  c.dump = &reader;
  c.scan = scan;
  c.warnings = &warnings;
  c.make_formatter = [&zone] { return std::make_unique<ListingFormatter>(zone); };
  c.output = &listing;
  c.hold = hold;
  Result r;
  r.outcome = engine(c);
  EXPECT_TRUE(listing.status().ok());
  r.listing = std::move(out.text);
  r.warnings = std::move(warnings.warnings);
  r.writes = std::move(out.writes);
  return r;
}

// The two-core engine with the SIMD scan against the plain pipeline with the
// byte-by-byte scan: the same listing (in whole blocks), warnings and
// outcome.
TEST(FastPath, TwoCoresMatchTheSequentialScalarPipeline) {
  std::mt19937 rng(11);
  for (const char* name : {"UTC", "Europe/Berlin", "America/New_York"}) {
    const cctz::time_zone zone = LoadLocalZone(name);
    for (int round = 0; round < 4; ++round) {
      const std::string dump = RandomDump(rng, 2000 + rng() % 4000);
      const bool hold = round % 2 == 1;
      const size_t chunk = round < 2 ? size_t{1} << 20 : 1 + rng() % 100000;
      SCOPED_TRACE(std::string(name) + ", round " + std::to_string(round));
      const Result want = Convert(dump, &ConvertPlain, ScanPath::kReference,
                                  zone, hold, chunk);
      const Result got = Convert(dump, &ConvertOnTwoCores, ScanPath::kFast,
                                 zone, hold, chunk);
      ASSERT_TRUE(got.listing == want.listing)
          << FirstDifference(got.listing, want.listing);
      EXPECT_TRUE(test::BlockWrites(got.writes, got.listing.size()));
      EXPECT_EQ(got.outcome.partial, want.outcome.partial);
      ASSERT_EQ(got.warnings.size(), want.warnings.size());
      for (size_t i = 0; i < got.warnings.size(); ++i) {
        ASSERT_EQ(got.warnings[i], want.warnings[i]) << "warning " << i;
      }
    }
  }
}

TEST(FastPath, WarningOrderWhenLinesWarnFarMoreThanABatchHolds) {
  std::string dump;
  for (int i = 0; i < 300000; ++i) {
    dump += i % 1000 == 0 ? test::DumpLine(0, test::Sequence(128)) : std::to_string(i);
    dump += '\n';
  }
  const cctz::time_zone utc = cctz::utc_time_zone();
  const Result want = Convert(dump, &ConvertPlain, ScanPath::kReference, utc, false, 1 << 20);
  const Result got = Convert(dump, &ConvertOnTwoCores, ScanPath::kFast, utc, false, 1 << 20);
  ASSERT_EQ(got.warnings.size(), 299700u);
  EXPECT_EQ(got.warnings, want.warnings);
  EXPECT_EQ(got.warnings.back(), "Line not matched \"299999\"");
  EXPECT_TRUE(got.listing == want.listing);
}

}  // namespace
}  // namespace conv
