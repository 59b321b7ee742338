// The end of the picture exports timed: what the HTML report and the SVG
// picture do once the last point is in (the picture thinned to its
// frame, the figures finished, the geography looked up and the page
// written), on a long track that fills the picture to its cap, with the
// build's geography.
//
//   cmake -DCONV_BUILD_BENCH=ON ... && build/bench/export_bench GEOGRAPHY.dat

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "block_writer.h"
#include "conversion.h"
#include "record.h"
#include "rng.h"
#include "track/draw/geography.h"
#include "track/export/formats.h"

namespace {

std::shared_ptr<const conv::Geography> g_geography;

// A ride of n seconds about Central Europe, a record a second: it wanders
// at 5 to 40 m/s with the receiver's jitter, so that the thinner keeps
// many of its points.
std::vector<uint8_t> Ride(size_t n) {
  Rng rng{42};
  std::vector<uint8_t> bytes(n * conv::kRecordSize);
  double lat = 48.2, lon = 16.37, heading = 0.5;
  for (size_t i = 0; i < n; ++i) {
    heading += (rng.Range(-1000, 1000)) / 10000.0;
    const double speed = 5 + rng.Below(36);
    lat += speed * std::cos(heading) / 111000;
    lon += speed * std::sin(heading) / (111000 * std::cos(lat * M_PI / 180));
    lat = std::min(55.0, std::max(40.0, lat));
    lon = std::min(30.0, std::max(0.0, lon));
    const conv::data d{static_cast<uint32_t>(1700000000 + i), 0,
                       static_cast<int32_t>(std::lround(lat * 10000)) + rng.Range(-1, 1),
                       static_cast<int32_t>(std::lround(lon * 10000)) + rng.Range(-1, 1),
                       0};
    conv::Encode(d, bytes.data() + i * conv::kRecordSize);
  }
  return bytes;
}

void BM_PictureEnd(benchmark::State& state, const char* format) {
  static const std::vector<uint8_t> bytes = Ride(2000000);
  const size_t n = bytes.size() / conv::kRecordSize;
  constexpr size_t kBatch = 1 << 16;
  conv::TrackOptions o;
  o.geography = g_geography;
  size_t written = 0;
  for (auto _ : state) {
    state.PauseTiming();
    conv::BlockWriter output(
        [&written](const char*, size_t size) {
          written += size;
          return true;
        },
        "out");
    std::unique_ptr<conv::FormatWriter> writer =
        conv::FindTrackFormat(format)->make(o, &output);
    std::unique_ptr<conv::BatchFormatter> formatter = writer->NewFormatter();
    std::unique_ptr<conv::Prepared> prepared = writer->NewPrepared(kBatch);
    conv::TextBuffer text;
    struct : conv::RecordWarnings {
      void Warn(uint64_t, std::string_view) override {}
    } warnings;
    for (size_t at = 0; at < n; at += kBatch) {
      const conv::Records r{bytes.data() + at * conv::kRecordSize, std::min(kBatch, n - at),
                            at};
      text.Clear();
      formatter->Prepare(r, prepared.get(), &text);
      if (!writer->Write(prepared.get(), &text, &warnings).ok()) state.SkipWithError("write");
    }
    written = 0;
    state.ResumeTiming();
    if (!writer->Finish(conv::DumpSummary()).ok()) state.SkipWithError("finish");
    if (!output.Flush().ok()) state.SkipWithError("flush");
  }
  state.counters["bytes"] = static_cast<double>(written);
}
BENCHMARK_CAPTURE(BM_PictureEnd, html, "html")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PictureEnd, svg, "svg")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s GEOGRAPHY.dat [--benchmark_...]\n", argv[0]);
    return 2;
  }
  auto geography = std::make_shared<conv::Geography>();
  const conv::Status s = geography->Open(argv[1]);
  if (!s.ok()) {
    std::fprintf(stderr, "%s\n", s.message().c_str());
    return 1;
  }
  g_geography = geography;
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
