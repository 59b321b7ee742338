// The two-core engine with the SIMD scan against the plain pipeline with the
// byte-by-byte scan, on every format (the listing and each export): the same
// output in whole blocks, the same warnings in the same order, the same
// outcome; streamed and held, with reads cut anyhow, the output failing, and
// an export's temporary file failing.

#include "engine.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "counting_new.h"
#include "in_memory.h"
#include "listing.h"
#include "pipeline.h"
#include "random_dump.h"
#include "realistic.h"
#include "test_util.h"
#include "tmp_dir.h"
#include "track/export/formats.h"
#include "zone.h"

namespace conv {
namespace {

using namespace conv::test;

struct FormatCase {
  std::string name;
  Formats formats;
  // What an export keeps aside in a temporary file once it is long.
  TextAside aside = TextAside::kNone;
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

// The first record of Track() (dump_text.h), which the dumps below use.
constexpr int64_t kTrackStartMs = 1490480000000;

// Every format; and every export again with a window of time that cuts the
// dumps' tracks in their middle, to the millisecond, and the glitches left
// out.
std::vector<FormatCase> AllFormats() {
  static const cctz::time_zone zone = LoadLocalZone("Europe/Berlin");
  std::vector<FormatCase> cases = {{"listing", ListingFormats(zone)}};
  TrackOptions o;
  o.zone = zone;
  TrackOptions w = o;
  w.from_ms = kTrackStartMs + 9000123;
  w.to_ms = kTrackStartMs + 40000457;
  w.drop_glitches = true;
  for (const TrackFormat& f : TrackFormats()) {
    cases.push_back({std::string(f.name), TrackExport(f, o), f.aside});
    cases.push_back({std::string(f.name) + "_window_dropped", TrackExport(f, w), f.aside});
  }
  return cases;
}

// The glitchy ride of the realistic tracks, moved to the time of Track(),
// its glitches within the window above.
std::vector<data> RideInTrackTime() {
  std::vector<data> ride = test::GlitchyRide().records;
  const uint32_t shift = ride.front().Time - (kTrackStartMs / 1000 + 8000);
  for (data& d : ride) d.Time -= shift;
  return ride;
}

struct Result {
  std::string output;
  std::vector<size_t> writes;
  std::vector<std::string> warnings;
  Outcome outcome;
  Status write;
};

struct RunOptions {
  bool hold = false;
  size_t read_chunk = 1 << 20;
  size_t fail_writes_from = SIZE_MAX;
  // With hold, 64 KiB of the byte stream in memory, the rest in a file.
  size_t held_in_memory = 64 << 10;
};

// Converts dump with engine, reading it in parts of up to part bytes.
Result Convert(const std::string& dump, const Formats& formats, Engine engine,
               ScanPath scan, const RunOptions& run, size_t part) {
  TextReader in{dump, {run.read_chunk}};
  TextWriter out;
  out.fail_from = run.fail_writes_from;
  Collect warnings;
  const InMemoryResult done =
      ConvertInMemory(engine, in.Fn(), out.Fn(), formats, &warnings,
                      {.scan = scan,
                       .hold = run.hold,
                       .held_in_memory = run.held_in_memory,
                       .read_block = part});
  Result r;
  r.outcome = done.outcome;
  r.output = std::move(out.text);
  r.writes = std::move(out.writes);
  r.warnings = std::move(warnings.warnings);
  r.write = done.output;
  return r;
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

// Checks that the two engines agree on dump; returns the reference. The
// reference reads the dump in parts as large as the program's; the engine,
// in parts of about 32 KiB or less, so that a small dump makes many batches,
// cut elsewhere.
Result Compare(const std::string& dump, const Formats& formats, const RunOptions& run) {
  RunOptions whole = run;
  whole.read_chunk = dump.size() + 1;
  const Result want = Convert(dump, formats, &ConvertPlain, ScanPath::kReference, whole,
                              DumpReader::kReadBlock);
  const Result got =
      Convert(dump, formats, &ConvertOnTwoCores, ScanPath::kFast, run, 32 << 10);
  // Which write fails depends on how the text was cut into batches, and so
  // does how much text went out before the format's own error (which voids
  // the output).
  if (want.write.ok() && want.outcome.format.ok()) {
    EXPECT_TRUE(got.output == want.output) << FirstDifference(got.output, want.output);
  }
  if (want.write.ok()) EXPECT_TRUE(BlockWrites(got.writes, got.output.size()));
  EXPECT_EQ(got.outcome.read.message(), want.outcome.read.message());
  EXPECT_EQ(got.outcome.held.message(), want.outcome.held.message());
  EXPECT_EQ(got.outcome.format.message(), want.outcome.format.message());
  EXPECT_EQ(got.outcome.partial, want.outcome.partial);
  EXPECT_EQ(got.write.message(), want.write.message());
  EXPECT_EQ(got.warnings.size(), want.warnings.size());
  for (size_t i = 0; i < got.warnings.size() && i < want.warnings.size(); ++i) {
    if (got.warnings[i] != want.warnings[i]) {
      ADD_FAILURE() << "warning " << i << ":\n  " << got.warnings[i] << "\n  "
                    << want.warnings[i];
      break;
    }
  }
  return want;
}

class EngineTest : public ::testing::TestWithParam<FormatCase> {};

// Lines of random bytes (nearly every record out of range, so records and
// lines both warn all through) and a plausible track among bad lines, with
// and without a record cut at the end, and one with glitches.
TEST_P(EngineTest, SameOutputWarningsAndOutcome) {
  std::mt19937 rng(11);
  std::vector<data> glitchy = Track(20000, 6);
  const std::vector<data> ride = RideInTrackTime();
  glitchy.insert(glitchy.begin() + 5000, ride.begin(), ride.end());
  const std::string dumps[] = {
      RandomDump(rng, 3000),
      MixedTrackDump(rng, Track(40000, 5), false),
      MixedTrackDump(rng, glitchy, true),
  };
  for (size_t d = 0; d < std::size(dumps); ++d) {
    for (int round = 0; round < 4; ++round) {
      RunOptions run;
      run.hold = round % 2 == 1;
      run.read_chunk = round < 2 ? size_t{1} << 20 : 1 + rng() % 20000;
      SCOPED_TRACE("dump " + std::to_string(d) + ", round " + std::to_string(round));
      const Result want = Compare(dumps[d], GetParam().formats, run);
      EXPECT_TRUE(want.outcome.format.ok());
      if (d > 0) EXPECT_EQ(want.outcome.partial, d == 2);
      EXPECT_GT(want.warnings.size(), 100u);
    }
  }
}

// After a failed write, nothing more is written, but every warning comes.
TEST_P(EngineTest, FailedWriteStillWarnsToTheEnd) {
  std::mt19937 rng(12);
  const std::string dump = MixedTrackDump(rng, Track(40000, 7), false);
  for (bool hold : {false, true}) {
    SCOPED_TRACE(hold ? "held" : "streamed");
    RunOptions run;
    run.hold = hold;
    const Result whole = Compare(dump, GetParam().formats, run);
    run.fail_writes_from = 1;
    const Result failed = Compare(dump, GetParam().formats, run);
    EXPECT_EQ(failed.write.message(), "write out: no space left on device");
    EXPECT_EQ(failed.writes.size(), 2u);
    EXPECT_EQ(whole.output.compare(0, failed.output.size(), failed.output), 0);
    EXPECT_EQ(failed.warnings, whole.warnings);
  }
}

// An export's temporary file failing (GeoJSON keeps its times in one, KML
// the positions of a long segment) is the format's error, with every warning all the same.
TEST_P(EngineTest, TemporaryFileFailing) {
  const ScopedTmpDir tmp("/nonexistent-conv-engine-test");
  std::mt19937 rng(13);
  const std::string dump = MixedTrackDump(rng, Track(60000, 8), true);
  for (bool hold : {false, true}) {
    SCOPED_TRACE(hold ? "held" : "streamed");
    RunOptions run;
    run.hold = hold;
    run.held_in_memory = SIZE_MAX;  // the byte stream needs no file
    const Result r = Compare(dump, GetParam().formats, run);
    EXPECT_EQ(r.outcome.format.ok(), GetParam().aside == TextAside::kNone)
        << r.outcome.format.message();
    EXPECT_GT(r.warnings.size(), 100u);
  }
  // A held byte stream that needs the file fails before anything is
  // written, whatever the format, after the warnings about every line.
  RunOptions run;
  run.hold = true;
  const Result r = Compare(dump, GetParam().formats, run);
  EXPECT_EQ(r.outcome.held.message(),
            "create temporary file in /nonexistent-conv-engine-test: no such file or "
            "directory");
  EXPECT_TRUE(r.writes.empty());
  run.hold = false;
  std::vector<std::string> lines = Compare(dump, GetParam().formats, run).warnings;
  std::erase_if(lines, [](const std::string& w) { return w.starts_with("Position"); });
  EXPECT_EQ(r.warnings, lines);
}

// Once a held output's first byte is written, the conversion asks for no
// more memory, so running out of it cannot cut the output short.
TEST_P(EngineTest, HeldOutputAsksNoMemoryOnceWritten) {
  struct Counting : WarningSink {
    size_t n = 0;
    void Warn(std::string_view) override { ++n; }
  };
  std::mt19937 rng(14);
  const std::string dump = MixedTrackDump(rng, Track(40000, 9), true);
  for (Engine engine : {&ConvertPlain, &ConvertOnTwoCores}) {
    TextReader in{dump};
    TextWriter out;
    out.text.reserve(dump.size() * 4);
    out.writes.reserve(10000);
    size_t at_first_write = SIZE_MAX;
    out.on_write = [&] {
      if (at_first_write == SIZE_MAX) at_first_write = Allocations();
    };
    Counting warnings;
    const InMemoryResult r =
        ConvertInMemory(engine, in.Fn(), out.Fn(), GetParam().formats, &warnings,
                        {.hold = true, .held_in_memory = 64 << 10});
    EXPECT_TRUE(r.outcome.held.ok() && r.outcome.format.ok() && r.output.ok());
    ASSERT_NE(at_first_write, SIZE_MAX);
    // What ConvertInMemory() does after the engine allocates nothing.
    EXPECT_EQ(Allocations() - at_first_write, 0u)
        << (engine == &ConvertPlain ? "plain" : "two cores");
    EXPECT_GT(warnings.n, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, EngineTest, ::testing::ValuesIn(AllFormats()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace conv
