// Fuzzes the fast paths against the reference paths with the same bytes,
// in memory, through the read and write seams.
//
// The input is a dump. The reference converts it with the plain pipeline
// and scans every span byte by byte; the fast path converts it with the
// two-core engine and decodes canonical spans with SIMD. Both must give the
// same warnings in the same order and the same listing, which must equal
// the plain formatting of each record of the reference byte stream; the
// outcome must tell a stream that ends inside a record. Reads are cut to a
// size taken from the input, and the listing is streamed or held.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "byte_stream.h"
#include "conversion.h"
#include "dump_reader.h"
#include "engine.h"
#include "line_format.h"
#include "listing.h"
#include "pipeline.h"
#include "record.h"
#include "zone.h"
#include "fuzz_check.h"

namespace {

struct Collect : conv::WarningSink {
  std::vector<std::string> lines;
  void Warn(std::string_view m) override { lines.emplace_back(m); }
};

struct Result {
  conv::Outcome outcome;
  std::string listing;
  std::vector<std::string> warnings;
};

Result Run(std::string_view in, conv::Outcome (*engine)(const conv::Conversion&),
           conv::ScanPath scan, size_t chunk, bool hold,
           const cctz::time_zone& zone) {
  Result r;
  size_t pos = 0;
  conv::DumpReader reader(
      [&](char* buf, size_t n) -> long {
        n = std::min({n, chunk, in.size() - pos});
        std::memcpy(buf, in.data() + pos, n);
        pos += n;
        return static_cast<long>(n);
      },
      "dump", 32 << 10);
  conv::BlockWriter out(
      [&](const char* p, size_t n) {
        r.listing.append(p, n);
        return true;
      },
      "listing");
  Collect warnings;
  conv::Conversion c;
  c.dump = &reader;
  c.scan = scan;
  c.warnings = &warnings;
  c.make_formatter = [&zone] { return std::make_unique<conv::ListingFormatter>(zone); };
  c.output = &out;
  c.hold = hold;
  r.outcome = engine(c);
  REQUIRE(r.outcome.read.ok());
  REQUIRE(out.status().ok());
  r.warnings = std::move(warnings.lines);
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const cctz::time_zone zone = conv::LoadLocalZone("Europe/Berlin");
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const size_t chunk = size == 0 ? 1 : 1 + data[0] % 64 * 97 % (size + 1);
  const bool hold = size > 1 && data[1] % 2 == 1;

  const Result reference = Run(in, &conv::ConvertPlain, conv::ScanPath::kReference,
                               size + 1, false, zone);
  const Result fast = Run(in, &conv::ConvertOnTwoCores, conv::ScanPath::kFast,
                          chunk, hold, zone);
  REQUIRE(fast.warnings == reference.warnings);
  REQUIRE(fast.listing == reference.listing);
  REQUIRE(fast.outcome.partial == reference.outcome.partial);

  // The reference listing against the plain formatting of its byte stream.
  size_t pos = 0;
  conv::DumpReader reader(
      [&](char* buf, size_t n) -> long {
        n = std::min(n, in.size() - pos);
        std::memcpy(buf, in.data() + pos, n);
        pos += n;
        return static_cast<long>(n);
      },
      "dump");
  conv::ByteStream stream;
  Collect ignored;
  REQUIRE(conv::ReadWholeDump(&reader, &stream, &ignored, conv::ScanPath::kReference).ok());
  std::string want;
  conv::data d;
  for (size_t at = 0; at + conv::kRecordSize <= stream.size(); at += conv::kRecordSize) {
    conv::Decode(stream.data() + at, &d);
    want += conv::ReferenceLine(d, zone);
  }
  REQUIRE(reference.listing == want);
  REQUIRE(reference.outcome.partial == (stream.size() % conv::kRecordSize != 0));
  return 0;
}
