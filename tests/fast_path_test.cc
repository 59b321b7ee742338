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
#include "engine.h"
#include "in_memory.h"
#include "line_format.h"
#include "line_parser.h"
#include "listing.h"
#include "pipeline.h"
#include "random_dump.h"
#include "test_util.h"
#include "zone.h"

namespace conv {
namespace {

TEST(FastPath, CanonicalSpanDecodesLikeTheScalarScan) {
  std::mt19937 rng(7);
  for (int round = 0; round < 2000; ++round) {
    std::string span = ":";
    for (int k = 0; k < 128; ++k) span += " " + test::Hex2(rng(), round % 3 == 0);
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
  for (int k = 0; k < 128; ++k) canonical += " " + test::Hex2(rng(), k % 2 == 0);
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

Result Convert(const std::string& dump, Engine engine,
               ScanPath scan, const cctz::time_zone& zone, bool hold,
               size_t read_chunk) {
  test::TextReader in{dump, {read_chunk}};
  test::TextWriter out;
  test::Collect warnings;
  const InMemoryResult done =
      ConvertInMemory(engine, in.Fn(), out.Fn(), ListingFormats(zone), &warnings,
                      {.scan = scan, .hold = hold});
  Result r;
  r.outcome = done.outcome;
  EXPECT_TRUE(done.output.ok());
  r.listing = std::move(out.text);
  r.warnings = std::move(warnings.warnings);
  r.writes = std::move(out.writes);
  return r;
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
