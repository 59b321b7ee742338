// Dumps read into columns: the columns' memory, the driver's errors, and
// the listing's columns against the records, on both engines.

#include "dump_columns.h"

#include <errno.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dump_text.h"
#include "record.h"

namespace conv {
namespace {

namespace fs = std::filesystem;

// Keeps the warnings.
struct Warnings : WarningSink {
  std::vector<std::string> texts;
  // Copies the text, since the view need not stay valid after the call.
  void Warn(std::string_view m) override { texts.emplace_back(m); }
};

class DumpColumnsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/dump_columns_test_XXXXXX";
    // mkdtemp writes the name it made over the X's, so tmpl has to be a writable array.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = (dir_ / name).string();
    // The temporary stream is closed at the end of this statement, so the text is in the file
    // before a test reads it.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  // Reads the dump into ListingColumns sized by MostRecords from the file's byte count. The
  // BlockWriter is ignored, as the result stays in memory, owned by the outcome's format.
  ReadOutcome Listing(const std::string& path, Warnings* w, const ReadOptions& o = {}) {
    return ReadDump(
        path,
        [](const DumpFile& f, BlockWriter*) {
          return std::make_unique<ListingColumns>(MostRecords(f.bytes));
        },
        w, o);
  }

  fs::path dir_;
};

// The cast is unchecked: o must come from Listing() and have a format, and the reference is good
// only while o keeps it.
ListingColumns& Columns(const ReadOutcome& o) {
  return *static_cast<ListingColumns*>(o.format.get());
}

// Values appended one by one survive every move of the mapping, and the
// pages handed over hold them all.
TEST(Column, GrowsWithoutLosingValues) {
  Column<int64_t> c;
  constexpr int64_t kN = 3'000'000;  // past several large pages
  // The values run -5, 2, 9 and so on and are never zero, so a page lost in a move and read back
  // as zeros would show.
  for (int64_t i = 0; i < kN; ++i) c.Append(i * 7 - 5);
  int32_t* more = nullptr;
  Column<int32_t> d;
  d.Reserve(10);
  more = d.Extend(5);
  EXPECT_EQ(more[4], 0) << "new values start at zero";
  ASSERT_EQ(c.size(), static_cast<size_t>(kN));
  size_t mapped = 0;
  // Release() passes the pages to the caller and leaves the column empty; mapped is their size in
  // bytes, which FreeColumn needs.
  int64_t* p = c.Release(&mapped);
  ASSERT_NE(p, nullptr);
  EXPECT_GE(mapped, kN * sizeof(int64_t));
  EXPECT_EQ(c.size(), 0u);
  int64_t bad = 0;
  for (int64_t i = 0; i < kN; ++i) bad += p[i] != i * 7 - 5;
  EXPECT_EQ(bad, 0);
  FreeColumn(p, mapped);
  // Starts at 1 so that the check below proves Release() set it to zero.
  size_t none = 1;
  EXPECT_EQ(Column<double>().Release(&none), nullptr);
  EXPECT_EQ(none, 0u);
}

TEST(Column, AReservationBeyondMemoryIsBadAlloc) {
  Column<int64_t> c;
  // With a 64-bit size_t this asks for 2^64 - 8 bytes: the product still fits, but rounding it up
  // to a page would wrap to zero.
  EXPECT_THROW(c.Reserve(SIZE_MAX / 8), std::bad_alloc);
  EXPECT_EQ(c.size(), 0u);
}

TEST_F(DumpColumnsTest, FilesThatCannotBeUsed) {
  Warnings w;
  const std::string missing = (dir_ / "nope.dump").string();
  ReadOutcome o = Listing(missing, &w);
  EXPECT_EQ(o.kind, ReadOutcome::kFile);
  EXPECT_EQ(o.err, ENOENT);
  EXPECT_EQ(o.status.message(), "open " + missing + ": no such file or directory");
  EXPECT_EQ(o.format, nullptr);

  // A directory can be opened for reading; it is the read that fails, hence "read" and not "open"
  // in the message.
  o = Listing(dir_.string(), &w);
  EXPECT_EQ(o.kind, ReadOutcome::kFile);
  EXPECT_EQ(o.err, EISDIR);
  EXPECT_EQ(o.status.message(), "read " + dir_.string() + ": is a directory");

  if (geteuid() != 0) {  // root reads anything
    const std::string locked = Write("locked.dump", "");
    // TearDown can still delete this file, since that takes rights on the directory, not on the
    // file.
    fs::permissions(locked, fs::perms::none);
    o = Listing(locked, &w);
    EXPECT_EQ(o.err, EACCES);
    EXPECT_EQ(o.status.message(), "open " + locked + ": permission denied");
  }
  EXPECT_TRUE(w.texts.empty());
}

// A read that fails part way: the error with its errno, after the warnings
// of the lines before it.
TEST_F(DumpColumnsTest, AReadErrorEndsTheDump) {
  const WarningDump d = MakeWarningDump(
      400, [](size_t i) { return i % 50 == 0; }, [](size_t, size_t) { return false; });
  const std::string path = Write("in.dump", d.text);
  for (const EngineChoice engine : {EngineChoice::kPlain, EngineChoice::kTwoCores}) {
    Warnings w;
    ReadOptions ro;
    ro.engine = engine;
    ro.read_block = 8192;
    // Failing just after a newline leaves no cut line, which could add a warning that
    // line_warnings does not have.
    const size_t fail_after = d.text.find('\n', d.text.size() / 2) + 1;  // a whole line
    ro.read = [fail_after](ReadFn inner) -> ReadFn {
      // Shared, so that copies of the returned function go on with one count instead of each
      // starting from zero.
      auto done = std::make_shared<size_t>(0);
      return [inner, fail_after, done](char* buf, size_t n) -> long {
        if (*done >= fail_after) {
          errno = EIO;
          return -1;
        }
        // Shortens the last good read to end exactly at fail_after: with 3000 bytes left, a
        // request for 8192 gets at most 3000, and the next call fails.
        const long r = inner(buf, std::min(n, fail_after - *done));
        if (r > 0) *done += static_cast<size_t>(r);
        return r;
      };
    };
    const ReadOutcome o = Listing(path, &w, ro);
    EXPECT_EQ(o.kind, ReadOutcome::kFile);
    EXPECT_EQ(o.err, EIO);
    EXPECT_EQ(o.status.message(), "read " + path + ": input/output error");
    EXPECT_GT(w.texts.size(), 0u);
    EXPECT_LT(w.texts.size(), d.line_warnings.size());
    // The warnings must be the first ones of the full list, in the same order.
    for (size_t i = 0; i < w.texts.size(); ++i) EXPECT_EQ(w.texts[i], d.line_warnings[i]);
  }
}

// The records of a dump that ends inside one: those before it are kept.
TEST_F(DumpColumnsTest, ABytesStreamCutInARecord) {
  std::vector<uint8_t> bytes = EncodeRecords({data{1500000000, 250, 515000, -1000, 0}});
  // One record of 16 bytes and 9 more make the 25 bytes of the only line, which is therefore also
  // warned about as short.
  bytes.resize(bytes.size() + 9, 0x11);
  Warnings w;
  const ReadOutcome o = Listing(Write("cut.dump", DumpText(bytes)), &w);
  EXPECT_EQ(o.kind, ReadOutcome::kPartial);
  EXPECT_EQ(o.status.message(), "unexpected EOF");
  ASSERT_NE(o.format, nullptr);
  ListingColumns& c = Columns(o);
  ASSERT_EQ(c.time_ms().size(), 1u);
  // 1500000000 s and 250 ms give 1500000000250; the coordinates are in ten-thousandths, so 515000
  // becomes 51.5 and -1000 becomes -0.1.
  EXPECT_EQ(c.time_ms()[0], 1500000000250);
  EXPECT_EQ(c.lat()[0], 51.5);
  EXPECT_EQ(c.lon()[0], -0.1);
  ASSERT_EQ(w.texts.size(), 1u);  // the short line
  EXPECT_TRUE(w.texts[0].starts_with("Length not matched 25 ")) << w.texts[0];
}

// Every record, those out of range included, as conv lists it, and conv's
// warnings in order; on both engines, with parts cut small so that the
// two-core engine takes many turns.
TEST_F(DumpColumnsTest, TheListingsColumns) {
  const WarningDump d = MakeWarningDump(
      3000, [](size_t i) { return i % 97 == 3; },
      [](size_t i, size_t k) { return (i * 8 + k) % 1001 == 0; });
  const std::string path = Write("in.dump", d.text);
  for (const EngineChoice engine : {EngineChoice::kPlain, EngineChoice::kTwoCores}) {
    SCOPED_TRACE(engine == EngineChoice::kPlain ? "plain" : "two cores");
    Warnings w;
    ReadOptions ro;
    ro.engine = engine;
    ro.read_block = 16384;
    const ReadOutcome o = Listing(path, &w, ro);
    ASSERT_EQ(o.kind, ReadOutcome::kDone) << o.status.message();
    ListingColumns& c = Columns(o);
    ASSERT_EQ(c.time_ms().size(), d.records.size());
    size_t wrong = 0;
    for (size_t i = 0; i < d.records.size(); ++i) {
      const data& r = d.records[i];
      // Time is widened before the multiplication, as milliseconds since 1970 don't fit in 32
      // bits. The doubles are compared exactly, so a column must hold the same quotient to the
      // last bit.
      wrong += c.time_ms()[i] != int64_t{r.Time} * 1000 + r.Msec ||
               c.lat()[i] != r.Latitude / 10000.0 || c.lon()[i] != r.Longitude / 10000.0;
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(w.texts, d.line_warnings);
  }
}

TEST_F(DumpColumnsTest, AnEmptyDump) {
  Warnings w;
  const ReadOutcome o = Listing(Write("empty.dump", ""), &w);
  // No bytes at all count as a complete dump, not a partial one, and the format must still exist
  // for Columns() to use.
  EXPECT_EQ(o.kind, ReadOutcome::kDone);
  EXPECT_EQ(Columns(o).time_ms().size(), 0u);
  EXPECT_TRUE(w.texts.empty());
}

}  // namespace
}  // namespace conv
