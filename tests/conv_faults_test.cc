// Whole-program fault tests: conv run on files that cannot be opened, read
// or written. Each test checks the exit status, the log lines on standard
// error (after their "YYYY/MM/DD HH:MM:SS " stamp) and that nothing was lost
// or left half-done: the dump is never changed, a listing is created only
// when the dump could be opened, and no other file appears.
//
// Tests that need a permission to be refused run conv as uid/gid 65534 when
// the test itself runs as root, and are skipped when that is not possible.
// Runs start in the test's directory, so relative paths name files there.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "sanitizers.h"
#include "dump_text.h"
#include "program.h"
#include "record.h"

namespace conv {
namespace {

namespace fs = std::filesystem;

const std::string kConv = CONV_BINARY;

// One record eight times over is one full dump line; kListingLine is the
// record's listing line.
constexpr data kRecord = {1500000000, 250, 123456, 654321, 0x1234};
const char kListingLine[] = "2017-07-14 02:40:00.250, 12.3456, 65.4321\n";

// A dump of the given number of full lines.
std::string Dump(int lines) {
  return DumpText(EncodeRecords(std::vector<data>(8 * lines, kRecord)));
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

class FaultTest : public ProgramTest {
 protected:
  // A fatal outcome: exit status 1, message as the one log line, nothing on
  // standard output.
  static void ExpectFatal(const RunResult& r, const std::string& message) {
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.log, std::vector<std::string>{message}) << r.err;
    EXPECT_EQ(r.out, "");
  }
};

// ---- The dump cannot be opened ----------------------------------------------

struct DumpOpenCase {
  const char* name;
  // Prepares dir (which holds a.dump, 0644) and returns the dump argument.
  std::string (*setup)(const fs::path& dir);
  bool unprivileged;
  const char* reason;
};

void PrintTo(const DumpOpenCase& c, std::ostream* os) { *os << c.name; }

const DumpOpenCase kDumpOpenCases[] = {
    {"Missing", [](const fs::path&) { return std::string("missing.dump"); },
     false, "no such file or directory"},
    {"EmptyPath", [](const fs::path&) { return std::string(); },
     false, "no such file or directory"},
    {"DanglingSymlink",
     [](const fs::path& d) {
       fs::create_symlink(d / "gone.dump", d / "link.dump");
       return (d / "link.dump").string();
     },
     false, "no such file or directory"},
    {"BelowAFile", [](const fs::path& d) { return (d / "a.dump" / "x").string(); },
     false, "not a directory"},
    {"Unreadable",
     [](const fs::path& d) {
       chmod((d / "a.dump").c_str(), 0200);
       return (d / "a.dump").string();
     },
     true, "permission denied"},
    {"InUnsearchableDirectory",
     [](const fs::path& d) {
       fs::create_directory(d / "locked");
       WriteFile(d / "locked" / "b.dump", Dump(1));
       chmod((d / "locked").c_str(), 0600);
       return (d / "locked" / "b.dump").string();
     },
     true, "permission denied"},
};

class DumpOpenTest : public FaultTest,
                     public ::testing::WithParamInterface<DumpOpenCase> {};

TEST_P(DumpOpenTest, FailsBeforeTheListingIsTouched) {
  const DumpOpenCase& c = GetParam();
  if (auto why = c.unprivileged ? CannotRunUnprivileged(kConv) : std::nullopt) {
    GTEST_SKIP() << "needs conv to run as uid 65534: " << *why;
  }
  WriteFile(dir_ / "a.dump", Dump(2), 0644);
  const std::string dump = c.setup(dir_);
  const Snapshot before = TakeSnapshot();

  const RunResult r = Run(kConv, {dump}, {.unprivileged = c.unprivileged});

  ExpectFatal(r, "open " + dump + ": " + c.reason);
  EXPECT_EQ(TakeSnapshot(), before) << "no listing may be created";
}

INSTANTIATE_TEST_SUITE_P(Faults, DumpOpenTest, ::testing::ValuesIn(kDumpOpenCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The dump cannot be read ------------------------------------------------

// A directory opens but cannot be read: that is known before the listing
// is created or truncated.
TEST_F(FaultTest, DumpIsADirectoryLeavesTheListingAlone) {
  fs::create_directory(dir_ / "d");
  WriteFile(dir_ / "important.txt", "keep me\n", 0644);
  const Snapshot before = TakeSnapshot();

  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"d"}, {"-o", "important.txt", "d"}}) {
    const RunResult r = Run(kConv, args);
    ExpectFatal(r, "read d: is a directory");
    EXPECT_EQ(TakeSnapshot(), before) << "no listing created, none emptied";
  }
}

// Only a regular dump holds data that a listing could overwrite.
TEST_F(FaultTest, DevNullToDevNull) {
  const RunResult r = Run(kConv, {"-o", "/dev/null", "/dev/null"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

// ---- The listing cannot be opened ---------------------------------------------

struct ListingOpenCase {
  const char* name;
  // Prepares dir (which holds a.dump) and returns the listing argument.
  std::string (*setup)(const fs::path& dir);
  bool unprivileged;
  const char* reason;
};

void PrintTo(const ListingOpenCase& c, std::ostream* os) { *os << c.name; }

const ListingOpenCase kListingOpenCases[] = {
    {"DirectoryMissing",
     [](const fs::path&) { return std::string("no/such/a.out"); },
     false, "no such file or directory"},
    {"IsADirectory",
     [](const fs::path& d) {
       fs::create_directory(d / "sub");
       return (d / "sub").string();
     },
     false, "is a directory"},
    {"BelowAFile", [](const fs::path& d) { return (d / "a.dump" / "a.out").string(); },
     false, "not a directory"},
    {"InReadOnlyDirectory",
     [](const fs::path& d) {
       fs::create_directory(d / "ro");
       chmod((d / "ro").c_str(), 0555);
       return (d / "ro" / "a.out").string();
     },
     true, "permission denied"},
    {"ReadOnlyFile",
     [](const fs::path& d) {
       WriteFile(d / "old.out", "an older listing\n", 0444);
       return (d / "old.out").string();
     },
     true, "permission denied"},
};

class ListingOpenTest : public FaultTest,
                        public ::testing::WithParamInterface<ListingOpenCase> {};

TEST_P(ListingOpenTest, FailsWithoutChangingAnything) {
  const ListingOpenCase& c = GetParam();
  if (auto why = c.unprivileged ? CannotRunUnprivileged(kConv) : std::nullopt) {
    GTEST_SKIP() << "needs conv to run as uid 65534: " << *why;
  }
  WriteFile(dir_ / "a.dump", Dump(2), 0644);
  const std::string listing = c.setup(dir_);
  const Snapshot before = TakeSnapshot();

  const RunResult r = Run(kConv, {"-o", listing, (dir_ / "a.dump").string()},
                       {.unprivileged = c.unprivileged});

  ExpectFatal(r, "open " + listing + ": " + c.reason);
  EXPECT_EQ(TakeSnapshot(), before);
}

INSTANTIATE_TEST_SUITE_P(Faults, ListingOpenTest,
                         ::testing::ValuesIn(kListingOpenCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The listing is the dump ----------------------------------------------------

// The dump and listing arguments of a case.
struct Names {
  std::string dump, listing;
};

struct SameFileCase {
  const char* name;
  // Makes the case's other names for dir/a.dump and returns the arguments.
  Names (*setup)(const fs::path& dir);
  // Run as uid 65534, for whom the dump cannot be opened for writing.
  bool unprivileged = false;
};

void PrintTo(const SameFileCase& c, std::ostream* os) { *os << c.name; }

const SameFileCase kSameFileCases[] = {
    {"SamePath",
     [](const fs::path& d) { return Names{(d / "a.dump").string(), (d / "a.dump").string()}; }},
    {"OtherSpelling",
     [](const fs::path& d) {
       fs::create_directory(d / "sub");
       return Names{(d / "a.dump").string(), (d / "sub" / ".." / "." / "a.dump").string()};
     }},
    {"RelativeSpelling", [](const fs::path&) { return Names{"a.dump", "./a.dump"}; }},
    {"Symlink",
     [](const fs::path& d) {
       fs::create_symlink("a.dump", d / "link.out");
       return Names{(d / "a.dump").string(), (d / "link.out").string()};
     }},
    {"SymlinkChain",
     [](const fs::path& d) {
       fs::create_symlink(d / "a.dump", d / "l1");
       fs::create_symlink("l1", d / "l2.out");
       return Names{(d / "a.dump").string(), (d / "l2.out").string()};
     }},
    {"HardLink",
     [](const fs::path& d) {
       fs::create_hard_link(d / "a.dump", d / "hard.out");
       return Names{(d / "a.dump").string(), (d / "hard.out").string()};
     }},
    {"DumpThroughAHardLink",
     [](const fs::path& d) {
       fs::create_hard_link(d / "a.dump", d / "hard.dump");
       return Names{"hard.dump", "a.dump"};
     }},
    // The listing could not be opened anyway; the message says why it must
    // not be.
    {"ReadOnlyDump",
     [](const fs::path& d) {
       chmod((d / "a.dump").c_str(), 0444);
       return Names{"a.dump", "a.dump"};
     },
     true},
    {"ReadOnlyDumpThroughASymlink",
     [](const fs::path& d) {
       chmod((d / "a.dump").c_str(), 0444);
       fs::create_symlink("a.dump", d / "link.out");
       return Names{"a.dump", "link.out"};
     },
     true},
};

class SameFileTest : public FaultTest,
                     public ::testing::WithParamInterface<SameFileCase> {};

TEST_P(SameFileTest, RefusesAndKeepsTheDump) {
  const SameFileCase& c = GetParam();
  if (auto why = c.unprivileged ? CannotRunUnprivileged(kConv) : std::nullopt) {
    GTEST_SKIP() << "needs conv to run as uid 65534: " << *why;
  }
  // Bytes that would give a listing if they were read, and a trailing line
  // without a line feed.
  WriteFile(dir_ / "a.dump", Dump(3) + "00000180: 00 11 |", 0644);
  const Names names = c.setup(dir_);
  const Snapshot before = TakeSnapshot();

  const RunResult r =
      Run(kConv, {"-o", names.listing, names.dump}, {.unprivileged = c.unprivileged});

  ExpectFatal(r, "open " + names.listing + ": listing file is the dump file");
  EXPECT_EQ(TakeSnapshot(), before) << "the dump must stay byte-identical";
}

INSTANTIATE_TEST_SUITE_P(Faults, SameFileTest, ::testing::ValuesIn(kSameFileCases),
                         [](const auto& info) { return std::string(info.param.name); });

// conv DUMP writes DUMP.out; here that name is another link to the dump.
TEST_F(FaultTest, DefaultListingNameIsALinkToTheDump) {
  for (const bool hard : {false, true}) {
    SCOPED_TRACE(hard ? "hard link" : "symlink");
    const fs::path sub = dir_ / (hard ? "hard" : "soft");
    fs::create_directory(sub);
    WriteFile(sub / "a.dump", Dump(1), 0644);
    if (hard) {
      fs::create_hard_link(sub / "a.dump", sub / "a.dump.out");
    } else {
      fs::create_symlink("a.dump", sub / "a.dump.out");
    }
    const Snapshot before = TakeSnapshot();

    const RunResult r = Run(kConv, {(sub / "a.dump").string()});

    ExpectFatal(r, "open " + (sub / "a.dump.out").string() +
                       ": listing file is the dump file");
    EXPECT_EQ(TakeSnapshot(), before);
  }
}

// ---- The listing cannot be written ------------------------------------------------

class FullDeviceTest : public FaultTest,
                       public ::testing::WithParamInterface<int> {};

// 1 dump line: the final flush fails; 40 lines (13440 bytes of listing): a
// full block fails while records are still being formatted.
TEST_P(FullDeviceTest, WriteErrorIsFatal) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no writable /dev/full";
  WriteFile(dir_ / "a.dump", Dump(GetParam()), 0644);
  const Snapshot before = TakeSnapshot();

  const RunResult r = Run(kConv, {"-o", "/dev/full", (dir_ / "a.dump").string()});

  ExpectFatal(r, "write /dev/full: no space left on device");
  EXPECT_EQ(TakeSnapshot(), before);
}

INSTANTIATE_TEST_SUITE_P(Faults, FullDeviceTest, ::testing::Values(1, 40));

TEST_F(FaultTest, NothingToWriteToAFullDevice) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no writable /dev/full";
  WriteFile(dir_ / "a.dump", "", 0644);
  const RunResult r = Run(kConv, {"-o", "/dev/full", (dir_ / "a.dump").string()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

// A write into a pipe whose reader has gone, or past the file size limit,
// is a failed write like any other: a message and status 1, not a death by
// SIGPIPE or SIGXFSZ.
TEST_F(FaultTest, ClosedPipeIsAWriteError) {
  WriteFile(dir_ / "a.dump", Dump(3000), 0644);  // a listing far larger than a pipe holds
  RunOptions o;
  o.read_stdout = [](int fd) {
    char c;
    EXPECT_EQ(read(fd, &c, 1), 1);
  };
  const RunResult r = Run(kConv, {"-o", "/dev/stdout", "a.dump"}, o);
  EXPECT_EQ(r.signal, 0);
  ExpectFatal(r, "write /dev/stdout: broken pipe");
}

TEST_F(FaultTest, FifoListingWhoseReaderStops) {
  WriteFile(dir_ / "a.dump", Dump(3000), 0644);
  ASSERT_EQ(mkfifo((dir_ / "l.fifo").c_str(), 0644), 0);
  std::thread reader([&] {
    const int fd = open((dir_ / "l.fifo").c_str(), O_RDONLY);
    char buf[10];
    EXPECT_EQ(read(fd, buf, sizeof buf), 10);
    close(fd);
  });
  const RunResult r = Run(kConv, {"-o", "l.fifo", "a.dump"});
  reader.join();
  EXPECT_EQ(r.signal, 0);
  ExpectFatal(r, "write l.fifo: broken pipe");
}

TEST_F(FaultTest, FileSizeLimitIsAWriteError) {
  WriteFile(dir_ / "a.dump", Dump(3000), 0644);  // 1008000 bytes of listing
  RunOptions o;
  o.before_exec = [] {
    const rlimit limit = {102400, 102400};
    setrlimit(RLIMIT_FSIZE, &limit);
  };
  const RunResult r = Run(kConv, {"-o", "f.L", "a.dump"}, o);
  EXPECT_EQ(r.signal, 0);
  ExpectFatal(r, "write f.L: file too large");
  EXPECT_EQ(ReadFile(dir_ / "f.L"), Repeat(kListingLine, 3000 * 8).substr(0, 102400));
}

// Started with standard descriptors closed, conv must not let the listing
// take the place of standard error and receive the warnings.
TEST_F(FaultTest, ClosedStandardDescriptors) {
  WriteFile(dir_ / "a.dump", "header line\n" + Dump(2), 0644);
  for (const std::vector<int>& closed :
       {std::vector<int>{2}, {1, 2}, {0, 1, 2}}) {
    SCOPED_TRACE(testing::PrintToString(closed));
    const RunResult r = Run(kConv, {"-o", "c.L", "a.dump"}, {.close_fds = closed});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(ReadFile(dir_ / "c.L"), Repeat(kListingLine, 16));
  }
}

// ---- Memory limits -------------------------------------------------------------

// Runs conv in at most limit_mib MiB of address space.
RunOptions InAddressSpace(size_t limit_mib) {
  RunOptions o;
  o.before_exec = [limit_mib] {
    const rlimit limit = {limit_mib << 20, limit_mib << 20};
    setrlimit(RLIMIT_AS, &limit);
  };
  return o;
}

// However little memory there is, a run ends with the whole listing, or
// with "out of memory" and an empty listing; never with a signal.
TEST_F(FaultTest, LittleMemoryIsAnErrorNotACrash) {
#if CONV_BIG_SHADOW
  GTEST_SKIP() << "the address sanitizer needs far more address space";
#endif
  // 73 MB, converted on two cores; the limits take memory away at different
  // points: before the second thread, before its buffers, while reading.
  WriteFile(dir_ / "a.dump", Dump(140000), 0644);
  const std::string want = Repeat(kListingLine, 140000 * 8);
  for (size_t mib : {8, 12, 16, 20, 33, 51, 64}) {
    SCOPED_TRACE(std::to_string(mib) + " MiB");
    fs::remove(dir_ / "a.L");
    const RunResult r = Run(kConv, {"-o", "a.L", "a.dump"}, InAddressSpace(mib));
    EXPECT_EQ(r.signal, 0);
    if (r.status == 0) {
      EXPECT_TRUE(ReadFile(dir_ / "a.L") == want);
    } else {
      ExpectFatal(r, "out of memory");
      EXPECT_EQ(ReadFile(dir_ / "a.L"), "");
    }
  }
}

// A flood of bad lines in little memory still converts.
TEST_F(FaultTest, FloodOfBadLinesInLittleMemory) {
#if CONV_BIG_SHADOW
  GTEST_SKIP() << "the address sanitizer needs far more address space";
#endif
  std::string text;
  for (int i = 0; i < 600000; ++i) text += "junk " + std::to_string(i) + "\n";
  text += Dump(1);
  WriteFile(dir_ / "junk.dump", text, 0644);
  const RunResult r = Run(kConv, {"-o", "j.L", "junk.dump"}, InAddressSpace(100));
  EXPECT_EQ(r.status, 0);
  ASSERT_EQ(r.log.size(), 600000u);
  EXPECT_EQ(r.log.back(), "Line not matched \"junk 599999\"");
  EXPECT_EQ(ReadFile(dir_ / "j.L"), Repeat(kListingLine, 8));
}

// ---- An existing listing keeps its permission bits --------------------------------

struct ModeCase {
  const char* name;
  std::optional<mode_t> existing;  // mode of an existing listing, if any
  mode_t umask;
  mode_t want;
};

void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

const ModeCase kModeCases[] = {
    {"Existing0600", 0600, 022, 0600},
    {"Existing0640", 0640, 077, 0640},
    {"Existing0604", 0604, 0, 0604},
    {"Existing0604Umask077", 0604, 077, 0604},
    {"NewUmask022", std::nullopt, 022, 0644},
    {"NewUmask027", std::nullopt, 027, 0640},
    {"NewUmask077", std::nullopt, 077, 0600},
    {"NewUmask000", std::nullopt, 0, 0666},
};

class ListingModeTest : public FaultTest,
                        public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ListingModeTest, ModeAfterConversion) {
  const ModeCase& c = GetParam();
  WriteFile(dir_ / "a.dump", Dump(2), 0644);
  const fs::path listing = dir_ / "a.dump.out";
  if (c.existing) {
    // Longer than the new listing by several blocks: it must be truncated,
    // not overwritten.
    WriteFile(listing, std::string(100000, 'x'), *c.existing);
  }

  const RunResult r = Run(kConv, {(dir_ / "a.dump").string()}, {.umask = c.umask});

  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ReadFile(listing), Repeat(kListingLine, 16));
  struct stat st;
  ASSERT_EQ(stat(listing.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, c.want) << std::oct << (st.st_mode & 07777);
}

INSTANTIATE_TEST_SUITE_P(Faults, ListingModeTest, ::testing::ValuesIn(kModeCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace conv
