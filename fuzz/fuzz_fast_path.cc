// Fuzzes the fast paths against the reference paths with the same bytes,
// in memory, through the read and write seams.
//
// The input is a dump. The reference converts it with the plain pipeline,
// reading it whole, and scans every span byte by byte; the fast path
// converts it with the two-core engine, reading it in small parts cut where
// reads of a size taken from the input end, and decodes canonical spans
// with SIMD. Both must give the same warnings in the same order, the same
// output and the same outcome, in a format taken from the input: the
// listing or one of conv-track's exports, streamed or held. The listing
// must also equal the plain formatting of each record of the reference byte
// stream, and the outcome tell a stream that ends inside a record.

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
#include "in_memory.h"
#include "line_format.h"
#include "listing.h"
#include "pipeline.h"
#include "record.h"
#include "track/export/formats.h"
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

// The formats: the listing, then each export.
std::vector<conv::Formats> AllFormats(const cctz::time_zone& zone) {
  std::vector<conv::Formats> formats = {conv::ListingFormats(zone)};
  conv::TrackOptions o;
  o.zone = zone;
  for (const conv::TrackFormat& f : conv::TrackFormats()) {
    formats.push_back(conv::TrackExport(f, o));
  }
  return formats;
}

Result Run(std::string_view in, conv::Engine engine, conv::ScanPath scan, size_t chunk,
           size_t part, bool hold, const conv::Formats& formats) {
  Result r;
  size_t pos = 0;
  auto read = [&](char* buf, size_t n) -> long {
    n = std::min({n, chunk, in.size() - pos});
    std::memcpy(buf, in.data() + pos, n);
    pos += n;
    return static_cast<long>(n);
  };
  auto write = [&](const char* p, size_t n) {
    r.listing.append(p, n);
    return true;
  };
  Collect warnings;
  const conv::InMemoryResult done = conv::ConvertInMemory(
      engine, read, write, formats, &warnings,
      {.scan = scan, .hold = hold, .read_block = part});
  r.outcome = done.outcome;
  REQUIRE(r.outcome.read.ok());
  REQUIRE(r.outcome.format.ok());
  REQUIRE(done.output.ok());
  r.warnings = std::move(warnings.lines);
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const cctz::time_zone zone = conv::LoadLocalZone("Europe/Berlin");
  static const std::vector<conv::Formats> formats = AllFormats(zone);
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const size_t chunk = size == 0 ? 1 : 1 + data[0] % 64 * 97 % (size + 1);
  const bool hold = size > 1 && data[1] % 2 == 1;
  const size_t f = size > 2 ? data[2] % formats.size() : 0;

  const Result reference = Run(in, &conv::ConvertPlain, conv::ScanPath::kReference,
                               size + 1, 32 << 10, hold, formats[f]);
  const Result fast = Run(in, &conv::ConvertOnTwoCores, conv::ScanPath::kFast,
                          chunk, 32 << 10, hold, formats[f]);
  REQUIRE(fast.warnings == reference.warnings);
  REQUIRE(fast.listing == reference.listing);
  REQUIRE(fast.outcome.partial == reference.outcome.partial);
  if (f != 0) return 0;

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
