// Micro-benchmarks of the converter's hot loops: the hex pair scanner, the
// per-line parser, the parser of whole texts and the listing line formatter.
//
// Each loop is a template over the function under test (a function pointer
// or a lambda of the same shape), so a new variant of a loop needs only one
// more registration line at the bottom of its section, next to the existing
// ones, for example:
//
//   BENCHMARK_CAPTURE(BM_ScanPairs, avx512, &conv::ScanPairsAvx512);
//
// Before timing, each loop checks the variant's output and reports an error
// instead of a figure when it is wrong.
//
// The inputs are made once, deterministically, and hold many different lines
// or records, cycled through, so branch predictors do not learn one of them.
//
// Run:  build-bench/bench/micro_bench [--benchmark_filter=REGEX]

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>

#include "byte_stream.h"
#include "canonical_span.h"
#include "line_format.h"
#include "line_parser.h"
#include "record.h"
#include "rng.h"
#include "warnings.h"
#include "zone.h"

namespace {

// ---------------------------------------------------------------------------
// Test data.


constexpr size_t kLines = 1024;    // distinct dump lines cycled through
constexpr size_t kRecords = 65536;  // distinct records cycled through

// Makes kRecords records in time order: about one second apart,
// milliseconds 0..999 (now and then more), drifting coordinates of both
// signs.
std::vector<conv::data> MakeRecords() {
  Rng rng{42};
  std::vector<conv::data> recs(kRecords);
  uint32_t t = 1500000000u;
  int32_t lat = -1200, lon = 1500;
  for (conv::data& d : recs) {
    t += rng.Below(64) == 0 ? 2 : 1;
    d.Time = t;
    d.Msec = static_cast<uint16_t>(rng.Below(256) == 0 ? 1000 + rng.Below(64000)
                                                       : rng.Below(1000));
    lat += static_cast<int32_t>(rng.Below(81)) - 40;
    lon += static_cast<int32_t>(rng.Below(121)) - 60;
    d.Latitude = lat;
    d.Longitude = lon;
    d.Checksum = static_cast<uint16_t>(rng.Next());
  }
  return recs;
}

// The 128 bytes of each of kLines dump lines: the records above, packed.
std::vector<uint8_t> MakeLineBytes() {
  const std::vector<conv::data> recs = MakeRecords();
  std::vector<uint8_t> bytes(kLines * conv::kPairsPerLine);
  for (size_t i = 0; i < bytes.size() / conv::kRecordSize; ++i) {
    const conv::data& d = recs[i % recs.size()];
    conv::Encode(d, &bytes[i * conv::kRecordSize]);
  }
  return bytes;
}

// A canonical dump line: "ADDR: XX XX ... XX |text column".
std::string DumpLine(uint32_t address, const uint8_t* bytes, bool erased) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08X", address);
  std::string line = buf;
  line += erased ? ":" : ": ";
  for (size_t i = 0; i < conv::kPairsPerLine; ++i) {
    std::snprintf(buf, sizeof buf, i == 0 ? "%02X" : " %02X",
                  erased ? 0xFF : bytes[i]);
    line += buf;
  }
  line += " |";
  for (size_t i = 0; i < conv::kPairsPerLine; ++i) {
    const uint8_t c = erased ? 0xFF : bytes[i];
    line += (c >= 0x20 && c < 0x7F && c != '|') ? static_cast<char>(c) : '.';
  }
  return line;
}

// kLines whole dump lines; with erased_percent > 0 that share of them (spread
// evenly) are erased lines ("ADDR:FF FF ... |").
std::vector<std::string> MakeLines(unsigned erased_percent) {
  const std::vector<uint8_t> bytes = MakeLineBytes();
  std::vector<std::string> lines;
  lines.reserve(kLines);
  Rng rng{7};
  for (size_t i = 0; i < kLines; ++i) {
    const bool erased = rng.Below(100) < erased_percent;
    lines.push_back(DumpLine(static_cast<uint32_t>(i * 0x80),
                             &bytes[i * conv::kPairsPerLine], erased));
  }
  return lines;
}

// The data span of a line: from its first colon to its last bar.
std::string_view Span(const std::string& line) {
  const size_t colon = line.find(':');
  const size_t bar = line.rfind('|');
  return std::string_view(line).substr(colon, bar - colon + 1);
}

// Counts warnings instead of logging them.
class CountingSink : public conv::WarningSink {
 public:
  void Warn(std::string_view) override { ++count; }
  size_t count = 0;
};

// ---------------------------------------------------------------------------
// Pair scanner: one 128-pair data span ": XX XX ... XX |" per iteration.
// bytes/s counts span characters, items/s spans.

// scan: size_t(const char* p, size_t n, uint8_t* out), as conv::ScanPairs.
template <typename ScanFn>
void BM_ScanPairs(benchmark::State& state, ScanFn scan) {
  const std::vector<std::string> lines = MakeLines(0);
  std::vector<std::string_view> spans;
  size_t span_chars = 0;
  for (const std::string& line : lines) {
    spans.push_back(Span(line));
    span_chars += spans.back().size();
  }
  uint8_t out[conv::kPairsPerLine * 2];
  // Measure only a scanner that gets the bytes right.
  const std::vector<uint8_t> want = MakeLineBytes();
  for (size_t k = 0; k < spans.size(); ++k) {
    if (scan(spans[k].data(), spans[k].size(), out) != conv::kPairsPerLine ||
        std::memcmp(out, &want[k * conv::kPairsPerLine],
                    conv::kPairsPerLine) != 0) {
      state.SkipWithError("wrong bytes");
      return;
    }
  }
  size_t i = 0;
  for (auto _ : state) {
    const std::string_view s = spans[i];
    const size_t pairs = scan(s.data(), s.size(), out);
    benchmark::DoNotOptimize(pairs);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
    if (++i == spans.size()) i = 0;
  }
  const size_t per_span = span_chars / spans.size();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * per_span));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.counters["span_chars"] = static_cast<double>(per_span);
}

BENCHMARK_CAPTURE(BM_ScanPairs, scalar, &conv::ScanPairs);
// The vectorised decoder of canonical spans (which all spans here are).
BENCHMARK_CAPTURE(BM_ScanPairs, canonical_simd,
                  [](const char* p, size_t n, uint8_t* out) -> size_t {
                    return conv::DecodeCanonicalSpan(p, n, out)
                               ? conv::kPairsPerLine
                               : 0;
                  });

// ---------------------------------------------------------------------------
// Line parser: one whole dump line per iteration (address, span and text
// column, as the line reader hands it on), appended to a byte stream.
// Argument: per cent of erased lines. bytes/s counts line characters (plus
// one for the line feed that the reader removed), items/s lines.

// The stream is replaced (outside the timing) after this many lines (1 MiB),
// so memory stays bounded however many iterations run.
constexpr size_t kLinesPerStream = 8192;

// parse_line: void(std::string_view line, conv::ByteStream* b,
// conv::WarningSink* sink), as conv::ParseLine with its warning.
template <typename ParseLineFn>
void BM_ParseLine(benchmark::State& state, ParseLineFn parse_line) {
  const std::vector<std::string> lines =
      MakeLines(static_cast<unsigned>(state.range(0)));
  size_t line_chars = 0;
  for (const std::string& line : lines) line_chars += line.size() + 1;
  CountingSink sink;
  {
    // Measure only a parser that gets the bytes right.
    const std::vector<uint8_t> bytes = MakeLineBytes();
    std::vector<uint8_t> want;
    conv::ByteStream got;
    for (size_t k = 0; k < lines.size(); ++k) {
      parse_line(lines[k], &got, &sink);
      if (lines[k].compare(8, 3, ":FF") != 0) {
        want.insert(want.end(), &bytes[k * conv::kPairsPerLine],
                    &bytes[(k + 1) * conv::kPairsPerLine]);
      }
    }
    if (sink.count != 0 || got.size() != want.size() ||
        std::memcmp(got.data(), want.data(), want.size()) != 0) {
      state.SkipWithError("wrong bytes or warnings");
      return;
    }
  }
  conv::ByteStream stream;
  stream.Reserve(kLinesPerStream * conv::kPairsPerLine);
  size_t i = 0, in_stream = 0;
  for (auto _ : state) {
    parse_line(lines[i], &stream, &sink);
    benchmark::DoNotOptimize(stream.data());
    if (++i == lines.size()) i = 0;
    if (++in_stream == kLinesPerStream) {
      stream.Clear();  // the same pages again, as a conversion's batches
      in_stream = 0;
    }
  }
  if (sink.count != 0) state.SkipWithError("unexpected warnings");
  const double per_line =
      static_cast<double>(line_chars) / static_cast<double>(lines.size());
  state.SetBytesProcessed(
      static_cast<int64_t>(static_cast<double>(state.iterations()) * per_line));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// One line, and its warning if it has one.
template <conv::ScanPath kScan>
void ParseOne(std::string_view line, conv::ByteStream* b, conv::WarningSink* sink) {
  const conv::LineNote note = conv::ParseLine(line, b, kScan);
  if (note.kind != conv::LineNote::kNone) {
    std::string message;
    conv::WarningText(line, note, &message);
    sink->Warn(message);
  }
}

BENCHMARK_CAPTURE(BM_ParseLine, fast, &ParseOne<conv::ScanPath::kFast>)
    ->ArgName("erased_pct")->Arg(0)->Arg(3);
BENCHMARK_CAPTURE(BM_ParseLine, reference, &ParseOne<conv::ScanPath::kReference>)
    ->ArgName("erased_pct")->Arg(0)->Arg(3);

// ---------------------------------------------------------------------------
// Text parser: the kLines lines above as one text per iteration, as the
// engine parses a part of the dump (the fast scan takes canonical lines
// whole). Argument: per cent of erased lines. bytes/s counts text
// characters, items/s lines.

void BM_ParseText(benchmark::State& state, conv::ScanPath scan) {
  const std::vector<std::string> lines =
      MakeLines(static_cast<unsigned>(state.range(0)));
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  size_t warnings = 0;
  const auto parse = [&](conv::ByteStream* b) {
    conv::ParseText(text.data(), text.size(), b, scan,
                    [&](std::string_view, conv::LineNote) { ++warnings; });
  };
  {
    // Measure only a parser that gets the bytes right.
    const std::vector<uint8_t> bytes = MakeLineBytes();
    std::vector<uint8_t> want;
    for (size_t k = 0; k < lines.size(); ++k) {
      if (lines[k].compare(8, 3, ":FF") != 0) {
        want.insert(want.end(), &bytes[k * conv::kPairsPerLine],
                    &bytes[(k + 1) * conv::kPairsPerLine]);
      }
    }
    conv::ByteStream got;
    parse(&got);
    if (warnings != 0 || got.size() != want.size() ||
        std::memcmp(got.data(), want.data(), want.size()) != 0) {
      state.SkipWithError("wrong bytes or warnings");
      return;
    }
  }
  conv::ByteStream stream;
  for (auto _ : state) {
    stream.Clear();  // the same pages again, as a conversion's batches
    parse(&stream);
    benchmark::DoNotOptimize(stream.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * lines.size()));
}

BENCHMARK_CAPTURE(BM_ParseText, fast, conv::ScanPath::kFast)
    ->ArgName("erased_pct")->Arg(0)->Arg(3);
BENCHMARK_CAPTURE(BM_ParseText, reference, conv::ScanPath::kReference)
    ->ArgName("erased_pct")->Arg(0)->Arg(3);

// ---------------------------------------------------------------------------
// Listing line formatter: one record per iteration, records in time order
// (about a second apart, crossing day boundaries now and then). bytes/s
// counts listing bytes written, items/s records.

// Room kept free after the last line in the output buffer: formatters may
// store whole words and so write a little past the line they return.
constexpr size_t kFormatSlack = 128;

template <typename Formatter>
void RunFormat(benchmark::State& state, Formatter&& format) {
  const std::vector<conv::data> recs = MakeRecords();
  char buf[conv::kMaxLineSize * 64 + kFormatSlack];
  char* out = buf;
  size_t i = 0;
  int64_t bytes = 0;
  for (auto _ : state) {
    char* end = format(recs[i], out);
    bytes += end - out;
    out = end;
    if (out > buf + sizeof buf - conv::kMaxLineSize - kFormatSlack) {
      benchmark::DoNotOptimize(buf);
      benchmark::ClobberMemory();
      out = buf;
    }
    if (++i == recs.size()) i = 0;
  }
  state.SetBytesProcessed(bytes);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_Format(benchmark::State& state, const char* zone_name) {
  const cctz::time_zone zone = conv::LoadLocalZone(zone_name);
  {
    // Measure only a formatter that writes the right lines.
    conv::LineFormatter check(zone);
    char line[conv::kMaxLineSize + kFormatSlack];
    for (const conv::data& d : MakeRecords()) {
      const char* end = check.Format(d, line);
      if (std::string_view(line, static_cast<size_t>(end - line)) !=
          conv::ReferenceLine(d, zone)) {
        state.SkipWithError("wrong listing line");
        return;
      }
    }
  }
  conv::LineFormatter f(zone);
  RunFormat(state, [&f](const conv::data& d, char* out) {
    return f.Format(d, out);
  });
}

BENCHMARK_CAPTURE(BM_Format, UTC, "UTC");
BENCHMARK_CAPTURE(BM_Format, Europe_Berlin, "Europe/Berlin");

// The plain way (civil time lookup and "%.4f" per record), for comparison.
void BM_ReferenceLine(benchmark::State& state, const char* zone_name) {
  const cctz::time_zone zone = conv::LoadLocalZone(zone_name);
  RunFormat(state, [&zone](const conv::data& d, char* out) {
    const std::string line = conv::ReferenceLine(d, zone);
    std::memcpy(out, line.data(), line.size());
    return out + line.size();
  });
}

BENCHMARK_CAPTURE(BM_ReferenceLine, UTC, "UTC");
BENCHMARK_CAPTURE(BM_ReferenceLine, Europe_Berlin, "Europe/Berlin");

}  // namespace

BENCHMARK_MAIN();
