// Whole-program tests of an output that is a pipe, for conv and conv-track:
// nothing reaches the pipe before the whole dump has been read; a byte
// stream larger than what memory holds goes to a temporary file, whose
// failures are fatal before anything is written; and however little memory
// there is, the pipe gets the whole output or nothing.

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dump_text.h"
#include "program.h"
#include "record.h"
#include "sanitizers.h"

namespace conv {
namespace {


// A dump of the given number of full lines, all of one record, and conv's
// listing line of the record.
constexpr data kRecord = {1500000000, 250, 123456, 654321, 0x1234};
const char kListingLine[] = "2017-07-14 02:40:00.250, 12.3456, 65.4321\n";

std::string Dump(int lines) {
  const std::string line = DumpText(EncodeRecords(std::vector<data>(8, kRecord)));
  std::string text;
  text.reserve(line.size() * lines);
  for (int i = 0; i < lines; ++i) text += line;
  return text;
}

std::string Repeat(const std::string& s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

class PipeTest : public ProgramTest {
 protected:
  // Runs program with args, its output going to /dev/stdout, a pipe whose
  // bytes land in *piped.
  RunResult RunToPipe(const std::string& program, std::vector<std::string> args,
                      std::string* piped, RunOptions o = {}) {
    piped->clear();
    o.read_stdout = [piped](int fd) {
      char buf[1 << 16];
      for (long n; (n = read(fd, buf, sizeof buf)) > 0;) piped->append(buf, n);
    };
    args.insert(args.begin(), {"-o", "/dev/stdout"});
    return Run(program, args, o);
  }
};

// 300000 lines give a byte stream of 38.4 MB, past the 4 MiB held in
// memory: the rest goes through a temporary file.
TEST_F(PipeTest, ALargeByteStreamGoesThroughATemporaryFile) {
  WriteFile(dir_ / "big.dump", Dump(300000));
  std::string piped;
  RunResult r = RunToPipe(kConv, {"big.dump"}, &piped);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(piped == Repeat(kListingLine, 2400000)) << piped.size() << " bytes";

  // Its failures come before the first byte of the listing (and one that
  // cannot be made: TemporaryFiles in conv_common_test.cc).
  RunOptions small_files = {.env = {"TMPDIR=" + dir_.string()},
                            .before_exec = LimitResource(RLIMIT_FSIZE, 1 << 20)};
  r = RunToPipe(kTrack, {"-f", "csv", "big.dump"}, &piped, small_files);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.log, std::vector<std::string>{"write temporary file in " + dir_.string() +
                                            ": file too large"});
  EXPECT_EQ(piped.size(), 0u);
}

// The listing goes out in turns of 1 MiB of pipe buffer, not the 64 KiB a
// pipe starts with.
TEST_F(PipeTest, ThePipeIsWidened) {
  WriteFile(dir_ / "small.dump", Dump(10));
  int size = 0;
  RunOptions o;
  o.read_stdout = [&size](int fd) {
    char buf[1 << 16];
    while (read(fd, buf, sizeof buf) > 0) {
    }
    size = fcntl(fd, F_GETPIPE_SZ);
  };
  const RunResult r = Run(kConv, {"-o", "/dev/stdout", "small.dump"}, o);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(size, 1 << 20);
}

// However little memory there is, the pipe gets the whole output with
// status 0, or nothing with "out of memory" and status 1. The limits go from
// too little to enough: both ends occur for each program.
TEST_F(PipeTest, LittleMemoryGivesTheWholeOutputOrNothing) {
#if CONV_BIG_SHADOW
  GTEST_SKIP() << "the sanitizer needs far more address space";
#endif
  if (UnderEmulator()) GTEST_SKIP() << "under an emulator the address space is the emulator's";
  // 73 MB: converted on two cores, its byte stream held in memory.
  WriteFile(dir_ / "a.dump", Dump(160000));
  struct Case {
    std::string program;
    std::vector<std::string> format;
  };
  const Case cases[] = {{kConv, {}},
                        {kTrack, {"-f", "gpx"}},
                        {kTrack, {"-f", "geojson"}},
                        {kTrack, {"-f", "csv"}},
                        {kTrack, {"-f", "svg"}},
                        {kTrack, {"-f", "kml"}},
                        {kTrack, {"-f", "html"}}};
  for (const Case& c : cases) {
    std::vector<std::string> args = c.format;
    args.push_back("a.dump");
    const std::string shown = c.program + " " + (c.format.empty() ? "" : c.format[1]);
    std::string whole;
    ASSERT_EQ(RunToPipe(c.program, args, &whole).status, 0);
    bool finished = false, ran_out = false;
    for (size_t mib = 12; mib <= 92; mib += 4) {
      SCOPED_TRACE(shown + ", " + std::to_string(mib) + " MiB");
      std::string piped;
      const RunResult r = RunToPipe(c.program, args, &piped,
                                    {.before_exec = LimitResource(RLIMIT_AS, mib << 20)});
      EXPECT_EQ(r.signal, 0);
      if (r.status == 0) {
        finished = true;
        EXPECT_TRUE(piped == whole);
      } else {
        ran_out = true;
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.log, std::vector<std::string>{"out of memory"}) << r.err;
        EXPECT_EQ(piped.size(), 0u);
      }
    }
    EXPECT_TRUE(ran_out) << shown << ": memory never ran out";
    EXPECT_TRUE(finished) << shown << ": memory never sufficed";
  }
}

}  // namespace
}  // namespace conv
