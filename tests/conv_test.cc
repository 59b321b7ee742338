// Whole-program tests: run the built conv in a fresh directory and check its
// exit status, standard error, and the files it leaves.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "line_format.h"
#include "record.h"
#include "zone.h"

namespace conv {
namespace {

namespace fs = std::filesystem;

const std::string kUsage =
    "Usage: conv [OPTION] FILE\n"
    "  -o string\n"
    "    \tSpecify output file path. Default is FILE.out\n";

struct Result {
  int status = -1;  // exit status, or -1 when killed by a signal
  std::string out;
  std::string err;
  int64_t started = 0, ended = 0;  // wall clock, whole seconds
};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  ASSERT_TRUE(out.good()) << path;
}

int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

class ConvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string base = ::testing::TempDir() + "conv_test_XXXXXX";
    ASSERT_NE(mkdtemp(base.data()), nullptr);
    root_ = base;
    dir_ = root_ / "work";
    fs::create_directory(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root_, ec);
  }

  // Runs conv with args in dir_, with TZ set to tz (unset when null) and
  // nothing else in the environment.
  Result Run(const std::vector<std::string>& args, const char* tz = "UTC",
             mode_t mask = 022) {
    const fs::path out_path = root_ / "stdout", err_path = root_ / "stderr";
    Result r;
    r.started = Now();
    const pid_t pid = fork();
    if (pid == 0) {
      std::vector<char*> argv = {const_cast<char*>("conv")};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      std::string tz_var = std::string("TZ=") + (tz ? tz : "");
      std::vector<char*> envp;
      if (tz != nullptr) envp.push_back(tz_var.data());
      envp.push_back(nullptr);
      const int in = open("/dev/null", O_RDONLY);
      const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 ||
          dup2(err, 2) < 0 || chdir(dir_.c_str()) != 0) {
        _exit(126);
      }
      umask(mask);
      execve(CONV_BINARY, argv.data(), envp.data());
      _exit(127);
    }
    int wstatus = 0;
    EXPECT_GT(pid, 0);
    EXPECT_EQ(waitpid(pid, &wstatus, 0), pid);
    r.ended = Now();
    if (WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
    r.out = ReadFile(out_path);
    r.err = ReadFile(err_path);
    return r;
  }

  // The messages of the diagnostic log lines in err, after checking that
  // each line starts with the time of writing in zone tz.
  std::vector<std::string> LogMessages(const Result& r, const char* tz = "UTC") {
    const cctz::time_zone zone = LoadLocalZone(tz);
    std::set<std::string> stamps;  // every second the run may have logged in
    for (int64_t t = r.started - 1; t <= r.ended + 1; ++t) {
      stamps.insert(cctz::format(
          "%Y/%m/%d %H:%M:%S ",
          std::chrono::system_clock::from_time_t(static_cast<time_t>(t)), zone));
    }
    static const std::regex kStamp(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )");
    std::vector<std::string> messages;
    EXPECT_TRUE(r.err.empty() || r.err.back() == '\n') << "unfinished log line";
    std::istringstream in(r.err);
    for (std::string line; std::getline(in, line);) {
      if (!std::regex_search(line, kStamp)) {
        ADD_FAILURE() << "log line without a timestamp: " << line;
        continue;
      }
      EXPECT_TRUE(stamps.count(line.substr(0, 20)))
          << "timestamp not the time of the run in " << tz << ": " << line;
      messages.push_back(line.substr(20));
    }
    return messages;
  }

  std::set<std::string> Files() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) {
      names.insert(e.path().filename().string());
    }
    return names;
  }

  fs::path root_, dir_;
};

using Messages = std::vector<std::string>;

// --- Dumps made in the tests ---

std::string Hex2(unsigned v) {
  char b[3];
  std::snprintf(b, sizeof b, "%02X", v & 0xFF);
  return b;
}

std::vector<uint8_t> Pack(const std::vector<data>& records) {
  std::vector<uint8_t> bytes;
  for (const data& d : records) {
    const uint32_t lat = static_cast<uint32_t>(d.Latitude);
    const uint32_t lon = static_cast<uint32_t>(d.Longitude);
    const uint8_t r[16] = {
        uint8_t(d.Time), uint8_t(d.Time >> 8), uint8_t(d.Time >> 16),
        uint8_t(d.Time >> 24), uint8_t(d.Msec), uint8_t(d.Msec >> 8),
        uint8_t(lat), uint8_t(lat >> 8), uint8_t(lat >> 16), uint8_t(lat >> 24),
        uint8_t(lon), uint8_t(lon >> 8), uint8_t(lon >> 16), uint8_t(lon >> 24),
        uint8_t(d.Checksum), uint8_t(d.Checksum >> 8)};
    bytes.insert(bytes.end(), r, r + 16);
  }
  return bytes;
}

// Dump lines of 128 pairs (the last one shorter when bytes run out), with
// an ASCII column after the bar.
std::string DumpText(const std::vector<uint8_t>& bytes, uint32_t address = 0) {
  std::string text;
  for (size_t at = 0; at < bytes.size(); at += 128, address += 128) {
    char head[16];
    std::snprintf(head, sizeof head, "%08X:", address);
    text += head;
    std::string column;
    for (size_t i = at; i < std::min(bytes.size(), at + 128); ++i) {
      text += " " + Hex2(bytes[i]);
      column += bytes[i] >= 0x20 && bytes[i] < 0x7F && bytes[i] != '|'
                    ? static_cast<char>(bytes[i]) : '.';
    }
    text += " |" + column + "\n";
  }
  return text;
}

std::string Listing(const std::vector<data>& records, const char* tz) {
  const cctz::time_zone zone = LoadLocalZone(tz);
  std::string text;
  for (const data& d : records) text += ReferenceLine(d, zone);
  return text;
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

// --- Command line ---

TEST_F(ConvTest, CommandLineErrorsPrintUsageAndCreateNothing) {
  const std::string dump = DumpText(Pack(EightRecords()));
  WriteFile(dir_ / "in.dump", dump);
  struct Case {
    std::vector<std::string> args;
    std::string message;  // the line before the usage text, if any
  };
  const Case cases[] = {
      {{}, ""},
      {{"-h"}, ""},
      {{"-help"}, ""},
      {{"--help", "in.dump"}, ""},
      {{"-o", "out.txt"}, ""},
      {{"--"}, ""},
      {{"-x", "in.dump"}, "flag provided but not defined: -x\n"},
      {{"--x=1", "in.dump"}, "flag provided but not defined: -x\n"},
      {{"---o", "x", "in.dump"}, "bad flag syntax: ---o\n"},
      {{"-o"}, "flag needs an argument: -o\n"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += " " + a;
    SCOPED_TRACE("conv" + shown);
    const Result r = Run(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, c.message + kUsage);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Files(), std::set<std::string>{"in.dump"});
  }
  EXPECT_EQ(ReadFile(dir_ / "in.dump"), dump);
}

TEST_F(ConvTest, UsageShowsTheNameAsInvoked) {
  // Run through a path rather than the bare name.
  const fs::path link = root_ / "my-conv";
  fs::create_symlink(CONV_BINARY, link);
  const pid_t pid = fork();
  if (pid == 0) {
    const int err = open((root_ / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(err, 2);
    char* argv[] = {const_cast<char*>(link.c_str()), nullptr};
    char* envp[] = {nullptr};
    execve(link.c_str(), argv, envp);
    _exit(127);
  }
  int wstatus;
  ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
  EXPECT_EQ(WEXITSTATUS(wstatus), 2);
  EXPECT_EQ(ReadFile(root_ / "err"),
            "Usage: " + link.string() + kUsage.substr(std::string("Usage: conv").size()));
}

TEST_F(ConvTest, ListingNames) {
  struct Case {
    std::vector<std::string> args;
    std::string dump;     // created before the run
    std::string listing;  // the file that must receive the listing
  };
  const Case cases[] = {
      {{"in.dump"}, "in.dump", "in.dump.out"},
      {{"-o", "out.txt", "in.dump"}, "in.dump", "out.txt"},
      {{"--o=out.txt", "in.dump"}, "in.dump", "out.txt"},
      {{"-o=", "in.dump"}, "in.dump", "in.dump.out"},
      {{"-o", "a", "-o", "b", "in.dump"}, "in.dump", "b"},
      {{"in.dump", "-o", "out.txt"}, "in.dump", "in.dump.out"},
      {{"in.dump", "other.dump"}, "in.dump", "in.dump.out"},
      {{"--", "-weird"}, "-weird", "-weird.out"},
      {{"-"}, "-", "-.out"},
      {{"-o", "-x", "in.dump"}, "in.dump", "-x"},
      {{"sub/a.txt"}, "sub/a.txt", "sub/a.txt.out"},
  };
  const std::string dump = DumpText(Pack(EightRecords()));
  for (const Case& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += " " + a;
    SCOPED_TRACE("conv" + shown);
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "sub");
    WriteFile(dir_ / c.dump, dump);
    const Result r = Run(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(ReadFile(dir_ / c.listing), kEightLines);
    std::set<std::string> want = {"sub"};
    want.insert(fs::path(c.dump).begin()->string());
    want.insert(fs::path(c.listing).begin()->string());
    EXPECT_EQ(Files(), want);
  }
}

// --- Files that cannot be used ---

TEST_F(ConvTest, MissingDumpCreatesNoListing) {
  const Result r = Run({"nothere.dump"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(LogMessages(r), Messages{"open nothere.dump: no such file or directory"});
  EXPECT_TRUE(Files().empty());
}

TEST_F(ConvTest, EmptyFileArgument) {
  const Result r = Run({""});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(LogMessages(r), Messages{"open : no such file or directory"});
  EXPECT_TRUE(Files().empty());
}

TEST_F(ConvTest, UnreadableDump) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  WriteFile(dir_ / "in.dump", "x\n");
  fs::permissions(dir_ / "in.dump", fs::perms::none);
  const Result r = Run({"in.dump"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(LogMessages(r), Messages{"open in.dump: permission denied"});
  EXPECT_EQ(Files(), std::set<std::string>{"in.dump"});
}

TEST_F(ConvTest, DumpIsADirectory) {
  fs::create_directory(dir_ / "d");
  const Result r = Run({"d"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(LogMessages(r), Messages{"read d: is a directory"});
  ASSERT_TRUE(fs::exists(dir_ / "d.out"));
  EXPECT_EQ(fs::file_size(dir_ / "d.out"), 0u);
}

TEST_F(ConvTest, ListingInAMissingDirectory) {
  WriteFile(dir_ / "in.dump", DumpText(Pack(EightRecords())));
  const Result r = Run({"-o", "nodir/x.out", "in.dump"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(LogMessages(r), Messages{"open nodir/x.out: no such file or directory"});
  EXPECT_EQ(Files(), std::set<std::string>{"in.dump"});
}

TEST_F(ConvTest, ListingThatIsTheDumpItself) {
  const std::string dump = DumpText(Pack(EightRecords()));
  WriteFile(dir_ / "in.dump", dump);
  fs::create_symlink("in.dump", dir_ / "soft");
  fs::create_hard_link(dir_ / "in.dump", dir_ / "hard");
  fs::create_directory(dir_ / "sub");
  for (const std::string& listing : {"in.dump", "./in.dump", "soft", "hard", "sub/../in.dump"}) {
    SCOPED_TRACE(listing);
    const Result r = Run({"-o", listing, "in.dump"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(LogMessages(r), Messages{"open " + listing + ": listing file is the dump file"});
    EXPECT_EQ(ReadFile(dir_ / "in.dump"), dump);
  }
  // The same through the dump's other names.
  const Result r = Run({"-o", "in.dump", "hard"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(ReadFile(dir_ / "in.dump"), dump);
  EXPECT_EQ(Files(), (std::set<std::string>{"in.dump", "soft", "hard", "sub"}));
}

TEST_F(ConvTest, ExistingListingIsTruncatedAndKeepsItsMode) {
  WriteFile(dir_ / "in.dump", DumpText(Pack(EightRecords())));
  WriteFile(dir_ / "in.dump.out", std::string(100000, '#'));
  fs::permissions(dir_ / "in.dump.out", static_cast<fs::perms>(0604));
  const Result r = Run({"in.dump"}, "UTC", 077);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ReadFile(dir_ / "in.dump.out"), kEightLines);
  EXPECT_EQ(fs::status(dir_ / "in.dump.out").permissions(), static_cast<fs::perms>(0604));
}

TEST_F(ConvTest, NewListingModeFollowsTheMask) {
  WriteFile(dir_ / "in.dump", DumpText(Pack(EightRecords())));
  for (const mode_t mask : {022, 027, 0}) {
    SCOPED_TRACE(mask);
    fs::remove(dir_ / "in.dump.out");
    ASSERT_EQ(Run({"in.dump"}, "UTC", mask).status, 0);
    EXPECT_EQ(fs::status(dir_ / "in.dump.out").permissions(),
              static_cast<fs::perms>(0666 & ~mask));
  }
}

TEST_F(ConvTest, WriteErrorOnTheListing) {
  WriteFile(dir_ / "in.dump", DumpText(Pack(EightRecords())));
  const Result r = Run({"-o", "/dev/full", "in.dump"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(LogMessages(r), Messages{"write /dev/full: no space left on device"});
}

// --- Conversions ---

TEST_F(ConvTest, EmptyDumps) {
  for (const std::string& text : {std::string(), std::string("00000000:FF FF |\n")}) {
    SCOPED_TRACE(text);
    WriteFile(dir_ / "in.dump", text);
    const Result r = Run({"in.dump"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadFile(dir_ / "in.dump.out"), "");
  }
  WriteFile(dir_ / "in.dump", "no data here\n\n");
  const Result r = Run({"in.dump"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(LogMessages(r),
            (Messages{"Line not matched \"no data here\"", "Line not matched \"\""}));
  EXPECT_EQ(ReadFile(dir_ / "in.dump.out"), "");
}

TEST_F(ConvTest, SampleDump) {
  fs::copy_file(fs::path(CONV_TESTDATA) / "sample.dump", dir_ / "sample.dump");
  const Result r = Run({"sample.dump"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  Messages want;
  std::istringstream in(ReadFile(fs::path(CONV_TESTDATA) / "sample.stderr"));
  for (std::string line; std::getline(in, line);) want.push_back(line);
  ASSERT_EQ(want.size(), 2u);
  EXPECT_EQ(LogMessages(r), want);
  EXPECT_EQ(ReadFile(dir_ / "sample.dump.out"),
            ReadFile(fs::path(CONV_TESTDATA) / "sample.dump.out"));
}

TEST_F(ConvTest, CarriageReturnLineEndings) {
  std::string text = DumpText(Pack(EightRecords()));
  text.insert(text.size() - 1, "\r");
  text += "\r\n";  // an empty line
  WriteFile(dir_ / "in.dump", text);
  const Result r = Run({"in.dump"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(LogMessages(r), Messages{"Line not matched \"\""});
  EXPECT_EQ(ReadFile(dir_ / "in.dump.out"), kEightLines);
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
  WriteFile(dir_ / "in.dump", "header\n" + DumpText(Pack(records)));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("TZ=") + c.tz);
    const Result r = Run({"in.dump"}, c.tz);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(LogMessages(r, c.tz), Messages{"Line not matched \"header\""});
    EXPECT_EQ(ReadFile(dir_ / "in.dump.out"),
              c.listing.empty() ? cases[0].listing : c.listing);
  }
}

TEST_F(ConvTest, UnexpectedEofKeepsTheWholeRecords) {
  // A full line, then a line of 5 pairs: 133 bytes, 8 whole records.
  std::vector<uint8_t> bytes = Pack(EightRecords());
  for (uint8_t v : {0x01, 0x02, 0x03, 0x04, 0x05}) bytes.push_back(v);
  const std::string text = DumpText(bytes);
  WriteFile(dir_ / "in.dump", text);
  const Result r = Run({"in.dump"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(LogMessages(r),
            (Messages{"Length not matched 5 \"00000080: 01 02 03 04 05 |.....\"",
                      "unexpected EOF"}));
  EXPECT_EQ(ReadFile(dir_ / "in.dump.out"), kEightLines);
}

TEST_F(ConvTest, ShiftedBytesAfterAShortLine) {
  // 127 pairs, then 129: the count warns twice, the bytes still add up.
  const std::vector<uint8_t> bytes = Pack(EightRecords());
  std::string text = DumpText(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 127));
  text += "00000080:";
  for (size_t i = 0; i < 129; ++i) text += " " + Hex2(i < 1 ? bytes[127] : 0);
  text += " |\n";
  WriteFile(dir_ / "in.dump", text);
  const Result r = Run({"in.dump"});
  EXPECT_EQ(r.status, 0);
  const Messages messages = LogMessages(r);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].substr(0, 24), "Length not matched 127 \"");
  EXPECT_EQ(messages[1].substr(0, 24), "Length not matched 129 \"");
  // 256 bytes: the eight records, then eight zero records.
  std::string want = kEightLines;
  for (int i = 0; i < 8; ++i) want += "1970-01-01 00:00:00.000, 0.0000, 0.0000\n";
  EXPECT_EQ(ReadFile(dir_ / "in.dump.out"), want);
}

TEST_F(ConvTest, LargeDump) {
  // Large enough to be read in two halves and formatted on two threads,
  // with warnings spread over it that must come out in order.
  std::vector<data> records;
  uint32_t time = 1490400000;
  int32_t lat = -337512, lon = 1512345;
  for (size_t i = 0; i < 8 * 24000; ++i) {
    time += 1 + static_cast<uint32_t>(i % 3 == 0);
    lat += static_cast<int32_t>(i % 7) - 3;
    lon -= static_cast<int32_t>(i % 5) - 2;
    records.push_back(data{time, static_cast<uint16_t>(i * 37 % 1000), lat, lon,
                           static_cast<uint16_t>(i)});
  }
  const std::string lines = DumpText(Pack(records));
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
  const Result r = Run({"big.dump"}, "Europe/Berlin");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(LogMessages(r, "Europe/Berlin"), want);
  EXPECT_TRUE(ReadFile(dir_ / "big.dump.out") == Listing(records, "Europe/Berlin"))
      << "the listing differs from the reference lines";
}

}  // namespace
}  // namespace conv
