// The dump reader: reading whole dumps through read seams that cut reads
// short or fail them, in parts that end between pieces.

#include "dump_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "in_memory.h"
#include "sys.h"
#include "test_util.h"

namespace conv {
namespace {

using namespace conv::test;

Bytes Contents(const ByteStream& b) { return Bytes(b.data(), b.data() + b.size()); }

constexpr ScanPath kPaths[] = {ScanPath::kFast, ScanPath::kReference};

const char* PathName(ScanPath p) {
  return p == ScanPath::kFast ? "fast" : "reference";
}

// --- Whole dumps ---

// A dump that has every kind of line, and what it must give.
struct Dump {
  std::string text;
  Bytes bytes;
  std::vector<std::string> warnings;
};

Dump SampleDump() {
  Dump d;
  auto add = [&](const Bytes& bytes) { d.bytes.insert(d.bytes.end(), bytes.begin(), bytes.end()); };
  const std::string line0 = DumpLine(0, Sequence(128, 0));
  d.text += line0 + "\n";
  add(Sequence(128, 0));

  d.text += DumpLine(0x80, Sequence(128, 1)) + "\r\n";  // CRLF ending
  add(Sequence(128, 1));

  d.text += "00000100:" + std::string(128, 'F') + "|\n";  // erased

  // 5000 bytes: a full line padded to one piece of 4096, then a piece of 904
  // with a span of its own.
  std::string piece1 = DumpLine(0x180, Sequence(128, 2));
  piece1.append(4096 - piece1.size(), 'z');
  std::string piece2 = "q:AB|";
  piece2.append(904 - piece2.size(), 'z');
  d.text += piece1 + piece2 + "\n";
  add(Sequence(128, 2));
  add({0xAB});
  d.warnings.push_back(LengthWarning(1, piece2));

  // Exactly 4096 bytes: the piece, then an empty piece.
  std::string exact = DumpLine(0x200, Sequence(128, 3));
  exact.append(4096 - exact.size(), 'y');
  d.text += exact + "\n";
  add(Sequence(128, 3));
  d.warnings.push_back("Line not matched \"\"");

  d.text += "\n";  // an empty line
  d.warnings.push_back("Line not matched \"\"");

  const std::string short_line = DumpLine(0x280, Sequence(127, 4));
  d.text += short_line + "\r\r\n";  // one CR stays part of the line
  add(Sequence(127, 4));
  d.warnings.push_back(LengthWarning(127, short_line + "\r"));

  d.text += DumpLine(0x300, Sequence(128, 5));  // no final line feed
  add(Sequence(128, 5));
  return d;
}

// Reads all of text through a DumpReader, with reads cut to chunks.
struct ReadResult {
  Status status;
  Bytes bytes;
  std::vector<std::string> warnings;
};

ReadResult ReadThrough(TextReader* in, ScanPath scan = ScanPath::kFast,
                       size_t read_block = DumpReader::kReadBlock) {
  DumpReader reader(in->Fn(), "in.dump", read_block);
  ByteStream b;
  Collect sink;
  ReadResult r;
  r.status = ReadWholeDump(&reader, &b, &sink, scan);
  EXPECT_TRUE(reader.done());
  r.bytes = Contents(b);
  r.warnings = sink.warnings;
  return r;
}

TEST(DumpReader, WholeDumpWhateverTheReadSizes) {
  const Dump d = SampleDump();
  const std::vector<std::vector<size_t>> schedules = {
      {1 << 20}, {1000}, {1}, {4095}, {4096}, {4097}, {395, 1, 3700, 2, 9000}};
  for (const auto& chunks : schedules) {
    for (size_t read_block : {size_t{4096}, size_t{5000}, DumpReader::kReadBlock}) {
      for (ScanPath scan : kPaths) {
        SCOPED_TRACE("first chunk " + std::to_string(chunks[0]) + ", reads of " +
                     std::to_string(read_block) + ", " + PathName(scan));
        TextReader in{d.text, chunks};
        const ReadResult r = ReadThrough(&in, scan, read_block);
        EXPECT_TRUE(r.status.ok()) << r.status.message();
        EXPECT_TRUE(r.bytes == d.bytes);
        EXPECT_EQ(r.warnings, d.warnings);
      }
    }
  }
}

// Every part ends between two pieces, so the pieces of the parts are the
// pieces of the whole text, however the reads fall.
TEST(DumpReader, PartsEndBetweenPieces) {
  std::string text = SampleDump().text;
  text += std::string(10000, 'x') + "\r" + std::string(4095, 'y') + "\r\r\n";
  text += std::string(8191, 'z');  // no final line feed
  std::vector<std::string> whole;
  SplitPieces(text.data(), text.size(), true,
              [&](const char* p, size_t n) { whole.emplace_back(p, n); });
  for (size_t chunk : {size_t{1}, size_t{4095}, size_t{4096}, size_t{6000}}) {
    for (size_t read_block : {size_t{4096}, size_t{9000}}) {
      SCOPED_TRACE(std::to_string(chunk) + ", " + std::to_string(read_block));
      TextReader in{text, {chunk}};
      DumpReader reader(in.Fn(), "in.dump", read_block);
      std::unique_ptr<char[]> buf(new char[reader.max_part()]);
      std::vector<std::string> pieces;
      while (const size_t n = reader.Next(buf.get())) {
        ASSERT_LE(n, reader.max_part());
        SplitPieces(buf.get(), n, true,
                    [&](const char* p, size_t len) { pieces.emplace_back(p, len); });
      }
      EXPECT_TRUE(reader.done());
      EXPECT_EQ(reader.Next(buf.get()), 0u);
      EXPECT_TRUE(reader.error().ok());
      EXPECT_EQ(pieces, whole);
    }
  }
}

TEST(DumpReader, EmptyInput) {
  TextReader in{""};
  const ReadResult r = ReadThrough(&in);
  EXPECT_TRUE(r.status.ok());
  EXPECT_TRUE(r.bytes.empty());
  EXPECT_TRUE(r.warnings.empty());
}

TEST(DumpReader, ReadErrorComesAfterTheLinesReadBeforeIt) {
  // The error strikes in the middle of the last line: the part read before
  // it is handed on as a line of its own.
  const std::string text =
      "0: 01 02|\n" + DumpLine(0, Sequence(128)) + "\nlast, no line feed";
  for (size_t chunk : {size_t{7}, size_t{1} << 20}) {
    SCOPED_TRACE(chunk);
    TextReader in{text, {chunk}, text.size() - 8};
    const ReadResult r = ReadThrough(&in);
    EXPECT_EQ(r.status.message(), "read in.dump: input/output error");
    Bytes want = {1, 2};
    for (uint8_t v : Sequence(128)) want.push_back(v);
    EXPECT_TRUE(r.bytes == want);
    EXPECT_EQ(r.warnings,
              (std::vector<std::string>{"Length not matched 2 \"0: 01 02|\"",
                                        "Line not matched \"last, no l\""}));
  }
}

TEST(DumpReader, DirectoryIsAReadError) {
  char dir[] = "/tmp/dump_reader_test_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const int fd = open(dir, O_RDONLY);
  ASSERT_GE(fd, 0);
  DumpReader reader(ReadFrom(fd), "some/dir");
  ByteStream b;
  Collect sink;
  const Status s = ReadWholeDump(&reader, &b, &sink);
  close(fd);
  rmdir(dir);
  EXPECT_EQ(s.message(), "read some/dir: is a directory");
  EXPECT_EQ(b.size(), 0u);
  EXPECT_TRUE(sink.warnings.empty());
}

}  // namespace
}  // namespace conv
