// The dump reader: data spans, hex pairs, skipped and warned lines, and
// reading whole dumps from files, pipes and failing descriptors.

#include "dump_reader.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "quote.h"

// Lets a test make reads from one descriptor fail: the first read returns
// EINTR, and the end of its data becomes an I/O error. Every other read goes
// straight to the system.
namespace {
int g_failing_fd = -1;
bool g_interrupted = false;
}  // namespace

// Positional reads from the same descriptor fail at and after offset
// g_pread_fail_at instead of reaching the end of the file.
namespace {
off_t g_pread_fail_at = -1;
}  // namespace

extern "C" ssize_t pread(int fd, void* buf, size_t n, off_t offset) {
  if (fd == g_failing_fd && g_pread_fail_at >= 0 && offset >= g_pread_fail_at) {
    errno = EIO;
    return -1;
  }
  return syscall(SYS_pread64, fd, buf, n, offset);
}

extern "C" ssize_t read(int fd, void* buf, size_t n) {
  if (fd == g_failing_fd && !g_interrupted) {
    g_interrupted = true;
    errno = EINTR;
    return -1;
  }
  const long r = syscall(SYS_read, fd, buf, n);
  if (r == 0 && fd == g_failing_fd) {
    errno = EIO;
    return -1;
  }
  return r;
}

namespace conv {
namespace {

class Collect : public WarningSink {
 public:
  void Warn(std::string_view message) override { warnings.emplace_back(message); }
  std::vector<std::string> warnings;
};

using Bytes = std::vector<uint8_t>;

Bytes Contents(const ByteStream& b) { return Bytes(b.data(), b.data() + b.size()); }

std::string HexText(const Bytes& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string s;
  for (uint8_t v : bytes) {
    if (!s.empty()) s.push_back(' ');
    s.push_back(kDigits[v >> 4]);
    s.push_back(kDigits[v & 15]);
  }
  return s;
}

// A dump line as the dump tool writes it: address, colon, each byte as " XX",
// then " |" and an ASCII rendering of the bytes that never shows a bar.
std::string DumpLine(uint32_t address, const Bytes& bytes, bool lower = false) {
  char head[16];
  std::snprintf(head, sizeof head, "%08X:", address);
  std::string line = head;
  for (uint8_t v : bytes) {
    char pair[8];
    std::snprintf(pair, sizeof pair, lower ? " %02x" : " %02X", v);
    line += pair;
  }
  line += " |";
  for (uint8_t v : bytes) {
    line.push_back(v >= 0x20 && v < 0x7F && v != '|' ? static_cast<char>(v) : '.');
  }
  return line;
}

// The bytes as hex digits with nothing between them.
std::string Packed(const Bytes& bytes) {
  std::string s = HexText(bytes);
  s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
  return s;
}

Bytes Sequence(size_t n, uint8_t first = 0) {
  Bytes bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(first + i);
  return bytes;
}

std::string Quoted(std::string_view line) {
  std::string s;
  AppendQuoted(line, &s);
  return s;
}

std::string LineWarning(std::string_view line) {
  return "Line not matched " + Quoted(line);
}

std::string LengthWarning(size_t pairs, std::string_view line) {
  return "Length not matched " + std::to_string(pairs) + " " + Quoted(line) + "\n";
}

// What a line gives by the reading rules, worked out the plain way.
struct Outcome {
  Bytes bytes;
  std::vector<std::string> warnings;
};

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

Outcome Model(std::string_view line) {
  Outcome o;
  const size_t colon = line.find(':');
  const size_t bar = line.rfind('|');
  if (colon == std::string_view::npos || bar == std::string_view::npos ||
      bar < colon) {
    o.warnings.push_back(LineWarning(line));
    return o;
  }
  const std::string_view span = line.substr(colon, bar - colon + 1);
  if (span.substr(0, 3) == ":FF") return o;
  for (size_t i = 0; i + 1 < span.size();) {
    if (HexValue(span[i]) >= 0 && HexValue(span[i + 1]) >= 0) {
      o.bytes.push_back(static_cast<uint8_t>(HexValue(span[i]) * 16 +
                                             HexValue(span[i + 1])));
      i += 2;
    } else {
      ++i;
    }
  }
  if (o.bytes.size() != 128) o.warnings.push_back(LengthWarning(o.bytes.size(), line));
  return o;
}

Outcome Parse(std::string_view line, ScanPath path) {
  ByteStream b;
  Collect sink;
  EXPECT_TRUE(ParseLine(line, &b, &sink, path).ok());
  return Outcome{Contents(b), sink.warnings};
}

constexpr ScanPath kPaths[] = {ScanPath::kFast, ScanPath::kReference};

const char* PathName(ScanPath p) {
  return p == ScanPath::kFast ? "fast" : "reference";
}

// --- Hex pairs ---

TEST(ScanPairs, LeftmostNonOverlappingPairs) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"A", ""},
      {"AB", "AB"},
      {":ABC D E12|", "AB E1"},
      {"12345", "12 34"},
      {"fFaA09", "FF AA 09"},
      {"aB cD", "AB CD"},
      {"0g0f", "0F"},
      {"G0 0G gg", ""},
      {"1 2 3", ""},
      {"/0:9@A`a-Fg", ""},  // neighbours of the digits are no digits
      {"\xB0\xB1 \xC6\xE6", ""},
      {"x12y345z6789", "12 34 67 89"},
  };
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(text);
    Bytes out(text.size() / 2 + 1, 0xEE);
    const size_t n = ScanPairs(text.data(), text.size(), out.data());
    ASSERT_LE(n, text.size() / 2);
    out.resize(n);
    EXPECT_EQ(HexText(out), want);
  }
}

// --- One line at a time ---

TEST(ParseLine, Table) {
  const std::string full = DumpLine(0x1000, Sequence(128));
  struct Case {
    std::string name;
    std::string line;
    std::string bytes;                  // as HexText gives them
    std::vector<std::string> warnings;  // exact texts
  };
  const std::vector<Case> cases = {
      {"full line", full, HexText(Sequence(128)), {}},
      {"full line, lower case", DumpLine(0x1000, Sequence(128, 0x80), true),
       HexText(Sequence(128, 0x80)), {}},
      {"address of hex digits is no data",
       "DEADBEEF:" + full.substr(9), HexText(Sequence(128)), {}},
      {"full line without separators", "0:" + Packed(Sequence(128)) + "|",
       HexText(Sequence(128)), {}},
      {"no colon", "00000000 00 01 |..", "", {"Line not matched \"00000000 00 01 |..\""}},
      {"no bar", "00000000: 00 01", "", {"Line not matched \"00000000: 00 01\""}},
      {"bar before the colon", "|00: 01 02", "", {"Line not matched \"|00: 01 02\""}},
      {"empty line", "", "", {"Line not matched \"\""}},
      {"bare span", ":|", "", {"Length not matched 0 \":|\"\n"}},
      {"erased line", "00000080:FF FF FF FF |....", "", {}},
      {"erased line with any count", "00000080:FF|", "", {}},
      {"erased, rest not looked at", "0:FFxyz 12 34 |", "", {}},
      {"FF without a span warns", "0:FF FF", "", {"Line not matched \"0:FF FF\""}},
      {"lower-case ff is data", "0:ff 01|", "FF 01",
       {"Length not matched 2 \"0:ff 01|\"\n"}},
      {"mixed-case Ff is data", "0:Ff|", "FF", {"Length not matched 1 \"0:Ff|\"\n"}},
      {"space before FF is data", "0: FF 01|", "FF 01",
       {"Length not matched 2 \"0: FF 01|\"\n"}},
      {"FF later in the span is data", "0:b:FF|", "FF",
       {"Length not matched 1 \"0:b:FF|\"\n"}},
      {"pairs never overlap", "0:ABC D E12|", "AB E1",
       {"Length not matched 2 \"0:ABC D E12|\"\n"}},
      {"runs of digits", "0:12345|", "12 34", {"Length not matched 2 \"0:12345|\"\n"}},
      {"span ends at the last bar", "0: 12 | 34 | 56", "12 34",
       {"Length not matched 2 \"0: 12 | 34 | 56\"\n"}},
      {"text column between bars counts", "0: 41 42 |AB|", "41 42 AB",
       {"Length not matched 3 \"0: 41 42 |AB|\"\n"}},
      {"second colon is inside the span", "1:2:34|", "34",
       {"Length not matched 1 \"1:2:34|\"\n"}},
      {"127 pairs keep their bytes", DumpLine(0, Sequence(127)),
       HexText(Sequence(127)), {LengthWarning(127, DumpLine(0, Sequence(127)))}},
      {"129 pairs keep their bytes", DumpLine(0, Sequence(129)),
       HexText(Sequence(129)), {LengthWarning(129, DumpLine(0, Sequence(129)))}},
      // The text column of bytes 00-7F holds "0123456789", "ABCDEF" and
      // "abcdef": with a closing bar, they are pairs too.
      {"full line with a closed text column", full + "|",
       HexText(Sequence(128)) + " 01 23 45 67 89 AB CD EF AB CD EF",
       {LengthWarning(139, full + "|")}},
      {"warning quotes the whole line", "\t0:\"00\\\xE9\x7F\xC3\xA9|x",
       "00", {"Length not matched 1 \"\\t0:\\\"00\\\\\\xe9\\u007f\xC3\xA9|x\"\n"}},
      {"carriage return inside the line", "0:1\r2|\r", "",
       {"Length not matched 0 \"0:1\\r2|\\r\"\n"}},
  };
  for (const Case& c : cases) {
    for (ScanPath path : kPaths) {
      SCOPED_TRACE(c.name + " (" + PathName(path) + ")");
      const Outcome got = Parse(c.line, path);
      EXPECT_EQ(HexText(got.bytes), c.bytes);
      EXPECT_EQ(got.warnings, c.warnings);
    }
    // The table itself agrees with the plain reading of the rules.
    SCOPED_TRACE(c.name + " (model)");
    const Outcome model = Model(c.line);
    EXPECT_EQ(HexText(model.bytes), c.bytes);
    EXPECT_EQ(model.warnings, c.warnings);
  }
}

TEST(ParseLine, AppendsToTheStream) {
  ByteStream b;
  Collect sink;
  ASSERT_TRUE(ParseLine("0: 01 02|", &b, &sink).ok());
  ASSERT_TRUE(ParseLine("0:FF 03|", &b, &sink).ok());
  ASSERT_TRUE(ParseLine("nothing", &b, &sink).ok());
  ASSERT_TRUE(ParseLine(DumpLine(0, Sequence(128, 0x10)), &b, &sink).ok());
  Bytes want = {1, 2};
  for (uint8_t v : Sequence(128, 0x10)) want.push_back(v);
  EXPECT_EQ(Contents(b), want);
  EXPECT_EQ(sink.warnings,
            (std::vector<std::string>{"Length not matched 2 \"0: 01 02|\"\n",
                                      "Line not matched \"nothing\""}));
}

// Lines near the layout of a full dump line, each changed a little: both
// scans must agree with each other and with the rules.
TEST(ParseLine, AltersOfFullLinesMatchTheRules) {
  std::mt19937 rng(7);
  const std::string interesting = "0123456789abcdefABCDEF/:@G`g| \t\r\x80\xC6\xE6" "FF";
  size_t fast_lines = 0;
  ByteStream fast_stream, reference_stream;
  for (int round = 0; round < 10000; ++round) {
    Bytes bytes(128);
    for (uint8_t& v : bytes) v = static_cast<uint8_t>(rng());
    std::string line = DumpLine(static_cast<uint32_t>(rng()), bytes, rng() % 2);
    const int edits = static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      const size_t at = 8 + rng() % (line.size() - 8);
      const char c = rng() % 4 ? interesting[rng() % interesting.size()]
                               : static_cast<char>(rng());
      switch (rng() % 6) {
        case 0: line.insert(at, 1, c); break;
        case 1: line.erase(at, 1); break;
        default: line[at] = c; break;
      }
    }
    const Outcome model = Model(line);
    if (model.warnings.empty() && !model.bytes.empty()) ++fast_lines;
    for (ScanPath path : kPaths) {
      // One stream per scan for all rounds: a fresh one costs a mapping.
      ByteStream& b = path == ScanPath::kFast ? fast_stream : reference_stream;
      const size_t before = b.size();
      Collect sink;
      ASSERT_TRUE(ParseLine(line, &b, &sink, path).ok());
      const Outcome got{Bytes(b.data() + before, b.data() + b.size()), sink.warnings};
      if (got.bytes != model.bytes || got.warnings != model.warnings) {
        ADD_FAILURE() << PathName(path) << " scan differs on " << Quoted(line)
                      << "\n  got  " << HexText(got.bytes)
                      << "\n  want " << HexText(model.bytes);
        return;
      }
    }
  }
  EXPECT_GT(fast_lines, 1000u);  // many lines kept the full layout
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

std::string TempPath(const std::string& name) {
  return ::testing::TempDir() + "dump_reader_test_" + std::to_string(getpid()) +
         "_" + name;
}

TEST(Parse, RegularFile) {
  const Dump d = SampleDump();
  const std::string path = TempPath("file.dump");
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(d.text.data(), 1, d.text.size(), f);
  std::fclose(f);
  for (ScanPath scan : kPaths) {
    SCOPED_TRACE(PathName(scan));
    const int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ByteStream b;
    Collect sink;
    const Status s = parse(fd, path, &b, &sink, scan);
    close(fd);
    EXPECT_TRUE(s.ok()) << s.message();
    EXPECT_TRUE(Contents(b) == d.bytes);
    EXPECT_EQ(sink.warnings, d.warnings);
  }
  unlink(path.c_str());
}

// Feeds text to parse through a socket whose reads return exactly the
// chunks written, so that lines and pieces are cut where the test says.
Status ParseInChunks(const std::string& text, const std::vector<size_t>& chunks,
                     ByteStream* b, Collect* sink) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds) != 0) {
    return Status::Error("socketpair failed");
  }
  std::thread writer([&] {
    size_t pos = 0;
    for (size_t i = 0; pos < text.size(); ++i) {
      const size_t n = std::min(chunks[i % chunks.size()], text.size() - pos);
      if (write(fds[1], text.data() + pos, n) != static_cast<ssize_t>(n)) break;
      pos += n;
    }
    close(fds[1]);
  });
  const Status s = parse(fds[0], "piped.dump", b, sink);
  writer.join();
  close(fds[0]);
  return s;
}

TEST(Parse, ChunkedInput) {
  const Dump d = SampleDump();
  const std::vector<std::vector<size_t>> schedules = {
      {1000}, {1}, {4095}, {4096}, {4097}, {395, 1, 3700, 2, 9000}, {d.text.size()}};
  for (const auto& chunks : schedules) {
    SCOPED_TRACE("first chunk " + std::to_string(chunks[0]));
    ByteStream b;
    Collect sink;
    const Status s = ParseInChunks(d.text, chunks, &b, &sink);
    EXPECT_TRUE(s.ok()) << s.message();
    EXPECT_TRUE(Contents(b) == d.bytes);
    EXPECT_EQ(sink.warnings, d.warnings);
  }
}

TEST(Parse, EmptyInput) {
  ByteStream b;
  Collect sink;
  EXPECT_TRUE(ParseInChunks("", {1}, &b, &sink).ok());
  EXPECT_EQ(b.size(), 0u);
  EXPECT_TRUE(sink.warnings.empty());
}

TEST(Parse, DirectoryIsAReadError) {
  const std::string dir = TempPath("dir");
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  const int fd = open(dir.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ByteStream b;
  Collect sink;
  const Status s = parse(fd, "some/dir", &b, &sink);
  close(fd);
  rmdir(dir.c_str());
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(s.message(), "read some/dir: is a directory");
  EXPECT_EQ(b.size(), 0u);
  EXPECT_TRUE(sink.warnings.empty());
}

TEST(Parse, ReadErrorComesAfterTheLinesReadBeforeIt) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds), 0);
  const std::string text = "0: 01 02|\n" + DumpLine(0, Sequence(128)) + "\nlast, no line feed";
  ASSERT_EQ(write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fds[1]);
  g_failing_fd = fds[0];
  g_interrupted = false;
  ByteStream b;
  Collect sink;
  const Status s = parse(fds[0], "flaky.dump", &b, &sink);
  g_failing_fd = -1;
  close(fds[0]);
  EXPECT_TRUE(g_interrupted);
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(s.message(), "read flaky.dump: input/output error");
  Bytes want = {1, 2};
  for (uint8_t v : Sequence(128)) want.push_back(v);
  EXPECT_TRUE(Contents(b) == want);
  EXPECT_EQ(sink.warnings,
            (std::vector<std::string>{"Length not matched 2 \"0: 01 02|\"\n",
                                      "Line not matched \"last, no line feed\""}));
}

// --- Large dumps, read as two halves at once ---

// A dump of random lines of every kind, some long.
std::string RandomDump(std::mt19937* rng) {
  std::string text;
  const int lines = 20 + static_cast<int>((*rng)() % 200);
  for (int i = 0; i < lines; ++i) {
    std::string line;
    switch ((*rng)() % 10) {
      case 0: line = DumpLine(i * 128, Sequence((*rng)() % 200, static_cast<uint8_t>(i))); break;
      case 1: line = "00000000:FF FF FF|"; break;
      case 2: line = "no span " + std::to_string(i); break;
      case 3: line = ""; break;
      case 4: line = std::string(4000 + (*rng)() % 5000, 'A'); line[7] = ':'; line.back() = '|'; break;
      default: line = DumpLine(i * 128, Sequence(128, static_cast<uint8_t>(i))); break;
    }
    text += line;
    text += (*rng)() % 4 == 0 ? "\r\n" : "\n";
  }
  if ((*rng)() % 2) text += DumpLine(0, Sequence(128));  // no final line feed
  return text;
}

class TempFile {
 public:
  explicit TempFile(const std::string& text) : path_(TempPath("large.dump")) {
    FILE* f = std::fopen(path_.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    fd_ = open(path_.c_str(), O_RDONLY);
    EXPECT_GE(fd_, 0);
  }
  ~TempFile() {
    close(fd_);
    unlink(path_.c_str());
  }
  int fd() const { return fd_; }

 private:
  std::string path_;
  int fd_;
};

Bytes Joined(const std::vector<ByteStream>& parts) {
  Bytes all;
  for (const ByteStream& p : parts) all.insert(all.end(), p.data(), p.data() + p.size());
  return all;
}

TEST(ParseFile, TwoHalvesGiveWhatOneReaderGives) {
  std::mt19937 rng(99);
  int split = 0;
  for (int round = 0; round < 60; ++round) {
    const std::string text = RandomDump(&rng);
    TempFile file(text);
    ByteStream whole;
    Collect whole_sink;
    ASSERT_TRUE(parse(file.fd(), "d", &whole, &whole_sink).ok());

    std::vector<ByteStream> parts;
    Collect sink;
    const Status s = ParseFile(file.fd(), "d", &parts, &sink, ScanPath::kFast,
                               /*parallel_threshold=*/1);
    ASSERT_TRUE(s.ok()) << s.message();
    if (parts.size() == 2) ++split;
    ASSERT_TRUE(Joined(parts) == Contents(whole)) << "round " << round;
    ASSERT_EQ(sink.warnings, whole_sink.warnings) << "round " << round;
  }
  EXPECT_GT(split, 30);
}

TEST(ParseFile, SmallFilesAndPipesInOnePart) {
  const Dump d = SampleDump();
  {
    TempFile file(d.text);
    std::vector<ByteStream> parts;
    Collect sink;
    ASSERT_TRUE(ParseFile(file.fd(), "d", &parts, &sink).ok());
    EXPECT_EQ(parts.size(), 1u);
    EXPECT_TRUE(Joined(parts) == d.bytes);
    EXPECT_EQ(sink.warnings, d.warnings);
  }
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::thread writer([&] {
    const ssize_t w = write(fds[1], d.text.data(), d.text.size());
    (void)w;
    close(fds[1]);
  });
  std::vector<ByteStream> parts;
  Collect sink;
  const Status s = ParseFile(fds[0], "d", &parts, &sink, ScanPath::kFast, 1);
  writer.join();
  close(fds[0]);
  ASSERT_TRUE(s.ok());
  EXPECT_TRUE(Joined(parts) == d.bytes);
  EXPECT_EQ(sink.warnings, d.warnings);
}

TEST(ParseFile, ReadErrorInTheSecondHalfComesAfterAllWarnings) {
  std::mt19937 rng(5);
  std::string text;
  while (text.size() < 100000) text += RandomDump(&rng) + "\n";
  TempFile file(text);
  ByteStream whole;
  Collect whole_sink;
  ASSERT_TRUE(parse(file.fd(), "d", &whole, &whole_sink).ok());

  g_failing_fd = file.fd();
  g_interrupted = true;  // no EINTR here
  g_pread_fail_at = static_cast<off_t>(text.size());
  std::vector<ByteStream> parts;
  Collect sink;
  const Status s = ParseFile(file.fd(), "big.dump", &parts, &sink, ScanPath::kFast, 1);
  g_failing_fd = -1;
  g_pread_fail_at = -1;
  EXPECT_EQ(s.message(), "read big.dump: input/output error");
  EXPECT_EQ(parts.size(), 2u);
  EXPECT_TRUE(Joined(parts) == Contents(whole));
  EXPECT_EQ(sink.warnings, whole_sink.warnings);
}

TEST(ParseFile, DirectoryIsAReadError) {
  const std::string dir = TempPath("dir2");
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  const int fd = open(dir.c_str(), O_RDONLY);
  std::vector<ByteStream> parts;
  Collect sink;
  const Status s = ParseFile(fd, "x", &parts, &sink, ScanPath::kFast, 1);
  close(fd);
  rmdir(dir.c_str());
  EXPECT_EQ(s.message(), "read x: is a directory");
  EXPECT_EQ(Joined(parts).size(), 0u);
}

}  // namespace
}  // namespace conv
