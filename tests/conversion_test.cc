// A conversion from end to end, in memory, through the read and write seams:
// the same cases for the plain pipeline and the two-core engine, which must
// give the same output, warnings and outcome.

#include <atomic>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "counting_new.h"
#include "engine.h"
#include "in_memory.h"
#include "line_format.h"
#include "listing.h"
#include "pipeline.h"
#include "test_util.h"
#include "zone.h"

namespace conv {
namespace {

using namespace conv::test;

struct EngineCase {
  const char* name;
  Engine run;
};

void PrintTo(const EngineCase& c, std::ostream* os) { *os << c.name; }

// The listing of the whole records in bytes, from the reference lines.
std::string ReferenceListing(const Bytes& bytes, const cctz::time_zone& zone) {
  std::string text;
  data d;
  for (size_t at = 0; at + kRecordSize <= bytes.size(); at += kRecordSize) {
    Decode(bytes.data() + at, &d);
    text += ReferenceLine(d, zone);
  }
  return text;
}

// A dump of n records in full lines, with a header line and now and then
// a line without data, and the warnings it gives.
struct TestDump {
  std::string text;
  Bytes bytes;
  std::vector<std::string> warnings;
};

TestDump MakeDump(size_t records, uint32_t seed, size_t extra_bytes = 0) {
  TestDump d;
  d.bytes = EncodeRecords(Track(records, seed));
  for (size_t i = 0; i < extra_bytes; ++i) d.bytes.push_back(0x42);
  d.text = "logger dump\n";
  d.warnings.push_back(LineWarning("logger dump"));
  for (size_t at = 0; at < d.bytes.size(); at += 128) {
    const size_t n = std::min<size_t>(128, d.bytes.size() - at);
    const std::string line = DumpLine(static_cast<uint32_t>(at),
                                      Bytes(d.bytes.begin() + at, d.bytes.begin() + at + n));
    d.text += line + "\n";
    if (n != 128) d.warnings.push_back(LengthWarning(n, line));
    if (at / 128 % 997 == 5) {
      const std::string junk = "-- " + std::to_string(at) + " --";
      d.text += junk + "\n";
      d.warnings.push_back(LineWarning(junk));
    }
  }
  return d;
}

class ConversionTest : public ::testing::TestWithParam<EngineCase> {
 protected:
  // Runs the conversion of in to out.
  Outcome Run(TextReader* in, TextWriter* out, bool hold,
              const char* tz = "Europe/Berlin") {
    zone_ = LoadLocalZone(tz);
    const InMemoryResult r = ConvertInMemory(GetParam().run, in->Fn(), out->Fn(),
                                             ListingFormats(zone_), &warnings_,
                                             {.hold = hold});
    write_status_ = r.output;
    return r.outcome;
  }

  cctz::time_zone zone_;
  Collect warnings_;
  Status write_status_;
};

TEST_P(ConversionTest, ListingAndWarnings) {
  // Record counts around the batch size, and far beyond it.
  const size_t kBatch = kBatchRecords;
  for (size_t records : {size_t{0}, size_t{1}, size_t{8}, kBatch - 1, kBatch,
                         kBatch + 3, 5 * kBatch + 77}) {
    for (bool hold : {false, true}) {
      SCOPED_TRACE(std::to_string(records) + " records" + (hold ? ", held" : ""));
      const TestDump d = MakeDump(records, static_cast<uint32_t>(records));
      TextReader in{d.text, {70000}};
      TextWriter out;
      warnings_.warnings.clear();
      const Outcome o = Run(&in, &out, hold);
      EXPECT_TRUE(o.read.ok());
      EXPECT_FALSE(o.partial);
      EXPECT_TRUE(write_status_.ok());
      EXPECT_TRUE(out.text == ReferenceListing(d.bytes, zone_));
      EXPECT_TRUE(BlockWrites(out.writes, out.text.size()));
      EXPECT_EQ(warnings_.warnings, d.warnings);
    }
  }
}

TEST_P(ConversionTest, HeldOutputWaitsForTheWholeDumpStreamedDoesNot) {
  const TestDump d = MakeDump(100000, 3);
  for (bool hold : {false, true}) {
    SCOPED_TRACE(hold ? "held" : "streamed");
    TextReader in{d.text, {65536}};
    TextWriter out;
    bool wrote_before_the_end = false;
    out.on_write = [&] { wrote_before_the_end |= !in.ended; };
    const Outcome o = Run(&in, &out, hold);
    ASSERT_TRUE(o.read.ok());
    EXPECT_EQ(wrote_before_the_end, !hold);
    EXPECT_TRUE(out.text == ReferenceListing(d.bytes, zone_));
  }
}

TEST_P(ConversionTest, StreamEndingInsideARecord) {
  for (size_t records : {size_t{0}, size_t{1}, size_t{40000}}) {
    for (size_t extra : {size_t{1}, size_t{15}}) {
      for (bool hold : {false, true}) {
        SCOPED_TRACE(std::to_string(records) + " records + " +
                     std::to_string(extra) + (hold ? ", held" : ""));
        const TestDump d = MakeDump(records, 5, extra);
        TextReader in{d.text};
        TextWriter out;
        warnings_.warnings.clear();
        const Outcome o = Run(&in, &out, hold);
        EXPECT_TRUE(o.read.ok());
        EXPECT_TRUE(o.partial);
        // The lines of all whole records are written.
        EXPECT_TRUE(out.text == ReferenceListing(d.bytes, zone_));
        EXPECT_EQ(warnings_.warnings, d.warnings);
      }
    }
  }
}

TEST_P(ConversionTest, ReadErrorAfterPartOfTheOutput) {
  const TestDump d = MakeDump(100000, 7);
  for (bool hold : {false, true}) {
    SCOPED_TRACE(hold ? "held" : "streamed");
    const size_t fail_at = d.text.size() * 3 / 4;
    TextReader in{d.text, {65536}, fail_at};
    TextWriter out;
    warnings_.warnings.clear();
    const Outcome o = Run(&in, &out, hold);
    EXPECT_EQ(o.read.message(), "read in.dump: input/output error");
    // The warnings of the lines before the error, and of the cut line.
    const TestDump first = [&] {
      TestDump p;
      TextReader cut{d.text.substr(0, fail_at)};
      Collect w;
      DumpReader dump(cut.Fn(), "x");
      ByteStream b;
      EXPECT_TRUE(ReadWholeDump(&dump, &b, &w).ok());
      p.warnings = w.warnings;
      return p;
    }();
    EXPECT_EQ(warnings_.warnings, first.warnings);
    // Held, nothing was written; streamed, what was written is a prefix.
    if (hold) EXPECT_TRUE(out.writes.empty());
    EXPECT_TRUE(ReferenceListing(d.bytes, zone_).compare(0, out.text.size(), out.text) == 0);
  }
}

TEST_P(ConversionTest, WriteErrorStopsWritingButNotReading) {
  // Lines without data all through the dump: their warnings must all come,
  // although the output failed early.
  const TestDump d = MakeDump(200000, 9);
  for (bool hold : {false, true}) {
    SCOPED_TRACE(hold ? "held" : "streamed");
    TextReader in{d.text, {65536}};
    TextWriter out;
    out.fail_from = 1;
    warnings_.warnings.clear();
    const Outcome o = Run(&in, &out, hold);
    EXPECT_TRUE(o.read.ok());
    EXPECT_EQ(write_status_.message(), "write out: no space left on device");
    EXPECT_EQ(out.writes.size(), 2u) << "no write after the failed one";
    EXPECT_EQ(warnings_.warnings, d.warnings);
    EXPECT_TRUE(in.ended);
  }
}

// Memory running out anywhere ends the conversion with std::bad_alloc on the
// calling thread, whichever thread it struck.
TEST_P(ConversionTest, OutOfMemoryOnAnyThreadReachesTheCaller) {
  const TestDump d = MakeDump(100000, 11);
  struct Failing : BatchFormatter {
    ListingFormatter inner;
    std::atomic<int>* calls;
    int fail_at;
    Failing(const cctz::time_zone& z, std::atomic<int>* c, int f)
        : inner(z), calls(c), fail_at(f) {}
    void Prepare(const Records& r, Prepared* p, TextBuffer* text) override {
      if (++*calls == fail_at) throw std::bad_alloc();
      inner.Prepare(r, p, text);
    }
  };
  // The listing, prepared by Failing formatters made by make.
  struct Writer : ListingWriter {
    std::function<std::unique_ptr<BatchFormatter>()> make;
    using ListingWriter::ListingWriter;
    std::unique_ptr<BatchFormatter> NewFormatter() const override { return make(); }
  };
  enum Where { kFormat, kWarning, kWrite, kRead, kMakeFormatter };
  for (Where where : {kFormat, kWarning, kWrite, kRead, kMakeFormatter}) {
    // The engine makes a formatter on each of its two threads.
    std::vector<int> ats = {1, 3};
    if (where == kMakeFormatter) ats = {1, GetParam().run == &ConvertPlain ? 1 : 2};
    for (int at : ats) {
      for (bool hold : {false, true}) {
        SCOPED_TRACE("place " + std::to_string(where) + ", call " +
                     std::to_string(at) + (hold ? ", held" : ""));
        std::atomic<int> calls{0}, formats{0};
        struct ThrowingSink : WarningSink {
          int n = 0, at = 0;
          void Warn(std::string_view) override {
            if (++n == at) throw std::bad_alloc();
          }
        } sink;
        sink.at = where == kWarning ? at : 0;
        TextReader in{d.text, {65536}};
        TextWriter out;
        if (where == kWrite) {
          out.on_write = [&] {
            if (++calls == at) throw std::bad_alloc();
          };
        }
        const cctz::time_zone zone = cctz::utc_time_zone();
        auto read = [&, read = in.Fn()](char* buf, size_t n) -> long {
          if (where == kRead && ++calls == at) throw std::bad_alloc();
          return read(buf, n);
        };
        auto format = [&](BlockWriter* output) {
          auto w = std::make_unique<Writer>(zone, output);
          w->make = [&]() -> std::unique_ptr<BatchFormatter> {
            if (where == kMakeFormatter && ++calls == at) throw std::bad_alloc();
            return std::make_unique<Failing>(zone, &formats, where == kFormat ? at : 0);
          };
          return w;
        };
        WarningSink* warnings =
            where == kWarning ? static_cast<WarningSink*>(&sink) : &warnings_;
        EXPECT_THROW(ConvertInMemory(GetParam().run, read, out.Fn(), format, warnings,
                                     {.hold = hold}),
                     std::bad_alloc);
      }
    }
  }
}

// A flood of bad lines costs no allocation per warning: memory that has
// run out, or an allocator that must map memory for each request, would
// otherwise turn it into a crawl.
TEST_P(ConversionTest, WarningsCostNoAllocationEach) {
  struct Counting : WarningSink {
    size_t n = 0;
    void Warn(std::string_view) override { ++n; }
  };
  auto allocations = [&](int lines) {
    std::string text;
    for (int i = 0; i < lines; ++i) {
      text += i % 1000 == 0 ? DumpLine(0, Sequence(128)) : "junk " + std::to_string(i);
      text += '\n';
    }
    const cctz::time_zone utc = cctz::utc_time_zone();
    TextReader in{text};
    TextWriter out;
    out.text.reserve(lines / 1000 * 8 * 64 + 4096);
    out.writes.reserve(1000);
    Counting sink;
    const size_t before = Allocations();
    EXPECT_TRUE(ConvertInMemory(GetParam().run, in.Fn(), out.Fn(), ListingFormats(utc),
                                &sink)
                    .outcome.read.ok());
    const size_t used = Allocations() - before;
    EXPECT_EQ(sink.n, static_cast<size_t>(lines - (lines + 999) / 1000));
    return used;
  };
  const size_t fewer = allocations(20000);
  const size_t more = allocations(200000);
  EXPECT_LT(more, fewer + 100) << fewer << " allocations for 20000 lines";
}

// The format's Finish() learns what the conversion saw of the dump.
TEST_P(ConversionTest, FinishGetsTheDumpSummary) {
  struct Summing : ListingWriter {
    Summing(BlockWriter* output, DumpSummary* got)
        : ListingWriter(cctz::utc_time_zone(), output), got_(got) {}
    Status Finish(const DumpSummary& dump) override {
      *got_ = dump;
      return Status::OK();
    }
    DumpSummary* got_;
  };
  // Lines without data, and a short last line.
  const TestDump d = MakeDump(100000, 4, 40);
  for (bool hold : {false, true}) {
    SCOPED_TRACE(hold ? "held" : "streamed");
    TextReader in{d.text, {65536}};
    TextWriter out;
    DumpSummary got;
    warnings_.warnings.clear();
    (void)ConvertInMemory(
        GetParam().run, in.Fn(), out.Fn(),
        [&got](BlockWriter* output) { return std::make_unique<Summing>(output, &got); },
        &warnings_, {.hold = hold});
    EXPECT_EQ(got.text_bytes, d.text.size());
    EXPECT_EQ(got.lines_of_other_length, 1u);
    EXPECT_EQ(got.lines_without_data, d.warnings.size() - 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, ConversionTest,
                         ::testing::Values(EngineCase{"plain", &ConvertPlain},
                                           EngineCase{"two_cores", &ConvertOnTwoCores}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace conv
