// Whole-program tests of conv's listings: run the built conv in a fresh
// directory and check its exit status, standard error, and the listing it
// writes. What conv shares with conv-track (command line, output names,
// faults, limits) is tested on both in conv_common_test.cc.

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dump_text.h"
#include "program.h"
#include "record.h"

namespace conv {
namespace {

namespace fs = std::filesystem;


using Messages = std::vector<std::string>;
using ConvTest = ProgramTest;

std::string Hex2(unsigned v) {
  char b[3];
  std::snprintf(b, sizeof b, "%02X", v & 0xFF);
  return b;
}

// Eight plausible records: one dump line.
std::vector<data> EightRecords() {
  std::vector<data> records;
  for (uint32_t i = 0; i < 8; ++i) {
    records.push_back(data{1500000000 + i, static_cast<uint16_t>(250 + 7 * i),
                           static_cast<int32_t>(123456 + i),
                           static_cast<int32_t>(-654321 - 3 * static_cast<int>(i)), 0});
  }
  return records;
}

const std::string kEightLines =
    "2017-07-14 02:40:00.250, 12.3456, -65.4321\n"
    "2017-07-14 02:40:01.257, 12.3457, -65.4324\n"
    "2017-07-14 02:40:02.264, 12.3458, -65.4327\n"
    "2017-07-14 02:40:03.271, 12.3459, -65.4330\n"
    "2017-07-14 02:40:04.278, 12.3460, -65.4333\n"
    "2017-07-14 02:40:05.285, 12.3461, -65.4336\n"
    "2017-07-14 02:40:06.292, 12.3462, -65.4339\n"
    "2017-07-14 02:40:07.299, 12.3463, -65.4342\n";

// --- Conversions ---

TEST_F(ConvTest, EmptyDumps) {
  for (const std::string& text : {std::string(), std::string("00000000:FF FF |\n")}) {
    SCOPED_TRACE(text);
    WriteFile(dir_ / "in.dump", text);
    const RunResult r = Run(kConv, {"in.dump"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadFile(dir_ / "in.dump.out"), "");
  }
  WriteFile(dir_ / "in.dump", "no data here\n\n");
  const RunResult r = Run(kConv, {"in.dump"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.log,
            (Messages{"Line not matched \"no data here\"", "Line not matched \"\""}));
  EXPECT_EQ(ReadFile(dir_ / "in.dump.out"), "");
}

TEST_F(ConvTest, SampleDump) {
  fs::copy_file(kTestdata / "sample.dump", dir_ / "sample.dump");
  const RunResult r = Run(kConv, {"sample.dump"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  Messages want;
  std::istringstream in(ReadFile(kTestdata / "sample.stderr"));
  for (std::string line; std::getline(in, line);) want.push_back(line);
  ASSERT_EQ(want.size(), 2u);
  EXPECT_EQ(r.log, want);
  EXPECT_EQ(ReadFile(dir_ / "sample.dump.out"),
            ReadFile(kTestdata / "sample.dump.out"));
}

TEST_F(ConvTest, CarriageReturnLineEndings) {
  std::string text = DumpText(EncodeRecords(EightRecords()));
  text.insert(text.size() - 1, "\r");
  text += "\r\n";  // an empty line
  WriteFile(dir_ / "in.dump", text);
  const RunResult r = Run(kConv, {"in.dump"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.log, Messages{"Line not matched \"\""});
  EXPECT_EQ(ReadFile(dir_ / "in.dump.out"), kEightLines);
}

TEST_F(ConvTest, PairSpellings) {
  // The same line in the canonical layout, which has a fast path, and in
  // layouts left to the byte-by-byte scan.
  struct Case {
    const char* head;
    const char* pair;  // printf format of one byte
  };
  const Case cases[] = {
      {"00000000:", " %02X"},
      {"00000000:", " %02x"},
      {"00000000: ", "%02x"},
      {"0:", "%02X  "},
  };
  const std::vector<uint8_t> bytes = EncodeRecords(EightRecords());
  for (const Case& c : cases) {
    std::string text = c.head;
    for (const uint8_t b : bytes) {
      char pair[8];
      std::snprintf(pair, sizeof pair, c.pair, b);
      text += pair;
    }
    text += " |\n";
    SCOPED_TRACE(text);
    WriteFile(dir_ / "in.dump", text);
    const RunResult r = Run(kConv, {"in.dump"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadFile(dir_ / "in.dump.out"), kEightLines);
  }
}

TEST_F(ConvTest, LocalTimeZones) {
  // Around both changes of 2017 in Berlin, and the first second of 1970.
  std::vector<data> records = {
      {0, 0, 0, 0, 0},
      {1490489999, 999, 1, -1, 0},
      {1490490000, 0, 2, -2, 0},
      {1509238799, 500, 3, -3, 0},
      {1509238800, 500, 4, -4, 0},
      {1500000000, 250, 123456, 654321, 0},
      {1490489999, 1000, 5, -5, 0},
      {4294967295u, 65535, INT32_MIN, INT32_MAX, 0xABCD},
  };
  struct Case {
    const char* tz;
    std::string listing;
  };
  const Case cases[] = {
      {"UTC",
       "1970-01-01 00:00:00.000, 0.0000, 0.0000\n"
       "2017-03-26 00:59:59.999, 0.0001, -0.0001\n"
       "2017-03-26 01:00:00.000, 0.0002, -0.0002\n"
       "2017-10-29 00:59:59.500, 0.0003, -0.0003\n"
       "2017-10-29 01:00:00.500, 0.0004, -0.0004\n"
       "2017-07-14 02:40:00.250, 12.3456, 65.4321\n"
       "2017-03-26 01:00:00.000, 0.0005, -0.0005\n"
       "2106-02-07 06:29:20.535, -214748.3648, 214748.3647\n"},
      {"Europe/Berlin",
       "1970-01-01 01:00:00.000, 0.0000, 0.0000\n"
       "2017-03-26 01:59:59.999, 0.0001, -0.0001\n"
       "2017-03-26 03:00:00.000, 0.0002, -0.0002\n"
       "2017-10-29 02:59:59.500, 0.0003, -0.0003\n"
       "2017-10-29 02:00:00.500, 0.0004, -0.0004\n"
       "2017-07-14 04:40:00.250, 12.3456, 65.4321\n"
       "2017-03-26 03:00:00.000, 0.0005, -0.0005\n"
       "2106-02-07 07:29:20.535, -214748.3648, 214748.3647\n"},
      {"America/New_York",
       "1969-12-31 19:00:00.000, 0.0000, 0.0000\n"
       "2017-03-25 20:59:59.999, 0.0001, -0.0001\n"
       "2017-03-25 21:00:00.000, 0.0002, -0.0002\n"
       "2017-10-28 20:59:59.500, 0.0003, -0.0003\n"
       "2017-10-28 21:00:00.500, 0.0004, -0.0004\n"
       "2017-07-13 22:40:00.250, 12.3456, 65.4321\n"
       "2017-03-25 21:00:00.000, 0.0005, -0.0005\n"
       "2106-02-07 01:29:20.535, -214748.3648, 214748.3647\n"},
      // Names that load no zone give UTC.
      {"", ""},
      {"Nowhere/Special", ""},
      {":Europe/Berlin", ""},
  };
  // One warning, to see the zone in the log's timestamps as well.
  WriteFile(dir_ / "in.dump", "header\n" + DumpText(EncodeRecords(records)));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("TZ=") + c.tz);
    const RunResult r = Run(kConv, {"in.dump"}, {.tz = c.tz});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.log, Messages{"Line not matched \"header\""});
    EXPECT_EQ(ReadFile(dir_ / "in.dump.out"),
              c.listing.empty() ? cases[0].listing : c.listing);
  }
}

TEST_F(ConvTest, ShiftedBytesAfterAShortLine) {
  // 127 pairs, then 129: the count warns twice, the bytes still add up.
  const std::vector<uint8_t> bytes = EncodeRecords(EightRecords());
  std::string text = DumpText(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 127));
  text += "00000080:";
  for (size_t i = 0; i < 129; ++i) text += " " + Hex2(i < 1 ? bytes[127] : 0);
  text += " |\n";
  WriteFile(dir_ / "in.dump", text);
  const RunResult r = Run(kConv, {"in.dump"});
  EXPECT_EQ(r.status, 0);
  ASSERT_EQ(r.log.size(), 2u);
  EXPECT_EQ(r.log[0].substr(0, 24), "Length not matched 127 \"");
  EXPECT_EQ(r.log[1].substr(0, 24), "Length not matched 129 \"");
  // 256 bytes: the eight records, then eight zero records.
  std::string want = kEightLines;
  for (int i = 0; i < 8; ++i) want += "1970-01-01 00:00:00.000, 0.0000, 0.0000\n";
  EXPECT_EQ(ReadFile(dir_ / "in.dump.out"), want);
}

TEST_F(ConvTest, LargeDump) {
  // Large enough to be converted on two cores, with warnings spread over
  // it that must come out in order.
  const std::vector<data> records = Track(8 * 24000, 5);
  const std::string lines = DumpText(EncodeRecords(records));
  std::string text;
  Messages want;
  size_t line_no = 0;
  for (size_t at = 0; at < lines.size(); ++line_no) {
    const size_t end = lines.find('\n', at) + 1;
    text.append(lines, at, end - at);
    at = end;
    if (line_no % 4000 == 1234) {
      const std::string note = "-- note " + std::to_string(line_no) + " --";
      text += note + "\n";
      want.push_back("Line not matched \"" + note + "\"");
      text += "00000000:FF FF FF FF |....\n";
    }
  }
  ASSERT_GT(text.size(), 9u << 20);
  WriteFile(dir_ / "big.dump", text);
  const RunResult r = Run(kConv, {"big.dump"}, {.tz = "Europe/Berlin"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.log, want);
  EXPECT_TRUE(ReadFile(dir_ / "big.dump.out") == Listing(records, "Europe/Berlin"))
      << "the listing differs from the reference lines";
}

// With nothing to write, a full device is no error.
TEST_F(ConvTest, NothingToWriteToAFullDevice) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no writable /dev/full";
  WriteFile(dir_ / "a.dump", "");
  const RunResult r = Run(kConv, {"-o", "/dev/full", "a.dump"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

// --- Dumps that are still being written ---

// Writes a dump into a FIFO that conv reads, a part at a time.
class FifoDump {
 public:
  explicit FifoDump(const fs::path& path) : path_(path) {
    EXPECT_EQ(mkfifo(path.c_str(), 0644), 0);
  }
  ~FifoDump() { Close(); }

  // Opens the FIFO once conv has opened it too, and writes text.
  void Write(std::string_view text) {
    if (fd_ < 0) fd_ = OpenFifoToWrite(path_);
    ASSERT_GE(fd_, 0);
    while (!text.empty()) {
      const ssize_t w = write(fd_, text.data(), text.size());
      ASSERT_GT(w, 0);
      text.remove_prefix(static_cast<size_t>(w));
    }
  }

  // Ends the dump.
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  fs::path path_;
  int fd_ = -1;
};

// Waits up to seconds for fd to have something to read.
bool Readable(int fd, int seconds) {
  pollfd p = {fd, POLLIN, 0};
  return poll(&p, 1, seconds * 1000) == 1;
}

std::string ReadToEnd(int fd) {
  std::string text;
  char buf[65536];
  for (ssize_t r; (r = read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(r));
  return text;
}

// Reads fd up to and with the first line that holds what.
std::string ReadPast(int fd, const std::string& what) {
  std::string text;
  char c;
  while (read(fd, &c, 1) == 1) {
    text.push_back(c);
    if (c == '\n' && text.find(what) != std::string::npos) break;
  }
  return text;
}

// Into a regular file the listing is written while the dump is read; into a
// pipe, nothing comes before the whole dump has been read. The dump comes
// in two parts, the first ending with a line without data: once its warning
// has come, conv has taken every record before it.
TEST_F(ConvTest, ListingOfADumpThatIsStillBeingWritten) {
  const std::vector<data> records = Track(20000, 3);
  const std::string text = DumpText(EncodeRecords(records));
  const std::string want = Listing(records, "UTC");
  const size_t most = text.size() / 2 / 524 * 524;  // whole lines of 128 pairs
  ASSERT_EQ(text[most - 1], '\n');
  const std::string first = text.substr(0, most) + "end of the first part\n";
  const std::string warning = "Line not matched \"end of the first part\"";

  for (const bool pipe : {false, true}) {
    SCOPED_TRACE(pipe ? "a FIFO" : "a regular file");
    const fs::path fifo = dir_ / (pipe ? "p.fifo" : "r.fifo");
    const fs::path listing_path = dir_ / (pipe ? "p.L" : "r.L");
    FifoDump dump(fifo);
    // A FIFO listing is read from before conv opens it, without waiting.
    int listing_fd = -1;
    if (pipe) {
      ASSERT_EQ(mkfifo(listing_path.c_str(), 0644), 0);
      listing_fd = open(listing_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      ASSERT_GE(listing_fd, 0);
    }
    std::string listing;
    RunOptions o;
    o.read_stderr = [&](int err) {
      dump.Write(first);
      EXPECT_NE(ReadPast(err, warning).find(warning), std::string::npos);
      if (pipe) {
        char c;
        EXPECT_EQ(read(listing_fd, &c, 1), -1) << "listing lines came before the dump ended";
        EXPECT_EQ(errno, EAGAIN);  // conv has it open, and wrote nothing
        fcntl(listing_fd, F_SETFL, O_RDONLY);
      } else {
        EXPECT_GT(fs::file_size(listing_path), 0u) << "nothing was written while the dump was open";
      }
      dump.Write(std::string_view(text).substr(most));
      dump.Close();
      if (pipe) listing = ReadToEnd(listing_fd);
      EXPECT_EQ(ReadToEnd(err), "");
    };
    const RunResult r = Run(kConv, {"-o", listing_path.string(), fifo.string()}, o);
    if (listing_fd >= 0) close(listing_fd);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE((pipe ? listing : ReadFile(listing_path)) == want);
  }
}

// Warnings about a dump that comes slowly appear as its lines arrive, not
// when it ends.
TEST_F(ConvTest, WarningsOfASlowDumpArriveAtOnce) {
  FifoDump dump(dir_ / "slow.fifo");
  RunOptions o;
  o.read_stderr = [&](int err) {
    for (int i = 0; i < 3; ++i) {
      dump.Write("bad line " + std::to_string(i) + "\n");
      ASSERT_TRUE(Readable(err, 20)) << "no warning while the dump is open";
      char buf[4096];
      const ssize_t n = read(err, buf, sizeof buf);
      ASSERT_GT(n, 20);
      EXPECT_EQ(std::string(buf + 20, static_cast<size_t>(n) - 20),
                "Line not matched \"bad line " + std::to_string(i) + "\"\n");
    }
    dump.Close();
    EXPECT_EQ(ReadToEnd(err), "");
  };
  const RunResult r = Run(kConv, {"-o", "slow.L", "slow.fifo"}, o);
  EXPECT_EQ(r.status, 0);
}

// Conversions that share one pipe for their messages never cut into each
// other's lines: each writes whole lines, at most 4096 bytes at once.
TEST_F(ConvTest, LogLinesStayWholeInASharedPipe) {
  std::string text;
  std::set<std::string> want;
  for (int i = 0; i < 20000; ++i) {
    const std::string line = "no data " + std::to_string(i) + " " + std::string(300, 'x');
    text += line + "\n";
    want.insert("Line not matched \"" + line + "\"");
  }
  WriteFile(dir_ / "junk.dump", text);
  std::string log;
  RunOptions o;
  o.native = true;  // the shell; conv itself under the emulator, if any
  o.read_stderr = [&](int err) { log = ReadToEnd(err); };
  const RunResult r = Run(
      "/bin/sh",
      {"-c",
       "for i in 1 2 3 4; do $CONV_TEST_EMULATOR \"$0\" -o /dev/null junk.dump & done; wait",
       kConv},
      o);
  EXPECT_EQ(r.status, 0);
  std::istringstream lines(log);
  size_t count = 0, torn = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    if (line.size() < 20 || !want.count(line.substr(20))) ++torn;
  }
  EXPECT_EQ(count, 4 * want.size());
  EXPECT_EQ(torn, 0u) << "lines cut into by other lines";
}

}  // namespace
}  // namespace conv
