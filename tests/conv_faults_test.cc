// Whole-program fault tests: conv run on files that cannot be opened, read
// or written. Each test checks the exit status, the log lines on standard
// error (after their "YYYY/MM/DD HH:MM:SS " stamp) and that nothing was lost
// or left half-done: the dump is never changed, a listing is created only
// when the dump could be opened, and no other file appears.
//
// Tests that need a permission to be refused run conv as uid/gid 65534 when
// the test itself runs as root, and are skipped when that is not possible.

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

// One record (Time 1500000000, Msec 250, Latitude 123456, Longitude
// 654321) eight times over: one full dump line, and its listing.
const char kRecordHex[] = "002f6859fa0040e20100f1fb09003412";
const char kListingLine[] = "2017-07-14 02:40:00.250, 12.3456, 65.4321\n";

std::string DumpText(int lines) {
  std::string text;
  for (int i = 0; i < lines; ++i) {
    char addr[16];
    std::snprintf(addr, sizeof addr, "%08x: ", i * 128);
    text += addr;
    for (int r = 0; r < 8; ++r) text += kRecordHex;
    text += " |\n";
  }
  return text;
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

std::string ReadAll(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void WriteFile(const fs::path& p, const std::string& content, mode_t mode) {
  {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << content;
    ASSERT_TRUE(f.good()) << p;
  }
  ASSERT_EQ(chmod(p.c_str(), mode), 0) << p;
}

// What a directory tree holds: per path, type, mode, size, modification
// time and (for readable regular files) content.
using Snapshot = std::map<std::string, std::string>;

Snapshot Take(const fs::path& root) {
  Snapshot snap;
  for (auto it = fs::recursive_directory_iterator(root);
       it != fs::recursive_directory_iterator(); ++it) {
    struct stat st;
    if (lstat(it->path().c_str(), &st) != 0) continue;
    std::ostringstream desc;
    desc << std::oct << st.st_mode << std::dec << ' ' << st.st_size << ' '
         << st.st_mtim.tv_sec << '.' << st.st_mtim.tv_nsec;
    if (S_ISREG(st.st_mode)) desc << ' ' << ReadAll(it->path());
    snap[it->path().lexically_relative(root).string()] = desc.str();
  }
  return snap;
}

struct Result {
  int status = -1;                    // exit status, or -1
  std::vector<std::string> messages;  // log lines without stamp or line feed
  std::string raw_stderr;
  std::string out;                    // standard output
};

struct RunOptions {
  bool unprivileged = false;  // as uid 65534 when running as root
  mode_t umask = 022;
  std::string cwd;
};

// Checks the "YYYY/MM/DD HH:MM:SS " stamp of a log line.
bool HasStamp(const std::string& line) {
  static const char kShape[] = "dddd/dd/dd dd:dd:dd ";
  if (line.size() < sizeof kShape - 1) return false;
  for (size_t i = 0; i + 1 < sizeof kShape; ++i) {
    const char c = line[i];
    if (kShape[i] == 'd' ? (c < '0' || c > '9') : c != kShape[i]) return false;
  }
  return true;
}

class FaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/conv-faults.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    char io_tmpl[] = "/tmp/conv-faults-io.XXXXXX";
    ASSERT_NE(mkdtemp(io_tmpl), nullptr);
    io_ = io_tmpl;
    // Reachable for the unprivileged runs.
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    ASSERT_EQ(chmod(io_.c_str(), 0755), 0);
  }

  void TearDown() override {
    for (const fs::path& root : {dir_, io_}) {
      std::error_code ec;
      for (auto it = fs::recursive_directory_iterator(root, ec);
           it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec)) {
          chmod(it->path().c_str(), 0755);
        }
      }
      fs::remove_all(root, ec);
    }
  }

  static bool Root() { return geteuid() == 0; }

  // Whether conv can be run as uid 65534 (only asked when root).
  static std::optional<std::string> CannotDropPrivileges() {
    static const std::optional<std::string> why = [] () -> std::optional<std::string> {
      const pid_t pid = fork();
      if (pid < 0) return std::string("fork failed");
      if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 ||
            setuid(kNobody) != 0) {
          _exit(120);
        }
        execl(CONV_BINARY, "conv", static_cast<char*>(nullptr));
        _exit(121);
      }
      int status;
      waitpid(pid, &status, 0);
      if (WIFEXITED(status) && WEXITSTATUS(status) == 2) return std::nullopt;
      if (WIFEXITED(status) && WEXITSTATUS(status) == 120) {
        return std::string("cannot switch to uid/gid 65534");
      }
      return std::string("uid 65534 cannot run ") + CONV_BINARY;
    }();
    return why;
  }

  // Runs conv with args (after argv[0]) and TZ=UTC.
  Result Run(const std::vector<std::string>& args, const RunOptions& o = {}) {
    Result r;
    const fs::path err_path = io_ / "stderr", out_path = io_ / "stdout";
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    EXPECT_GE(err, 0);
    EXPECT_GE(out, 0);
    std::vector<std::string> env_strings = {"TZ=UTC"};
    for (const char* keep : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
      if (const char* v = getenv(keep)) env_strings.push_back(std::string(keep) + "=" + v);
    }
    std::vector<char*> env, argv;
    for (std::string& s : env_strings) env.push_back(s.data());
    env.push_back(nullptr);
    std::vector<std::string> arg_strings = {"conv"};
    arg_strings.insert(arg_strings.end(), args.begin(), args.end());
    for (std::string& s : arg_strings) argv.push_back(s.data());
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
      dup2(out, 1);
      dup2(err, 2);
      umask(o.umask);
      if (!o.cwd.empty() && chdir(o.cwd.c_str()) != 0) _exit(126);
      if (o.unprivileged && Root() &&
          (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 ||
           setuid(kNobody) != 0)) {
        _exit(126);
      }
      execve(CONV_BINARY, argv.data(), env.data());
      _exit(127);
    }
    close(err);
    close(out);
    EXPECT_GT(pid, 0);
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status)) << "conv died, wait status " << status;
    if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
    EXPECT_NE(r.status, 126) << "could not set up the child";
    EXPECT_NE(r.status, 127) << "could not run " << CONV_BINARY;

    r.out = ReadAll(out_path);
    r.raw_stderr = ReadAll(err_path);
    std::istringstream lines(r.raw_stderr);
    std::string line;
    while (std::getline(lines, line)) {
      EXPECT_TRUE(HasStamp(line)) << "not a log line: " << line;
      r.messages.push_back(HasStamp(line) ? line.substr(20) : line);
    }
    EXPECT_TRUE(r.raw_stderr.empty() || r.raw_stderr.back() == '\n');
    return r;
  }

  // A fatal outcome: exit status 1, message as the one log line, nothing on
  // standard output.
  static void ExpectFatal(const Result& r, const std::string& message) {
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.messages, std::vector<std::string>{message}) << r.raw_stderr;
    EXPECT_EQ(r.out, "");
  }

  fs::path dir_;  // the files conv works on
  fs::path io_;   // conv's standard output and error
};

#define SKIP_UNLESS_UNPRIVILEGED_POSSIBLE()                                   \
  do {                                                                        \
    if (Root()) {                                                             \
      if (auto why = CannotDropPrivileges()) {                                \
        GTEST_SKIP() << "needs conv to run as uid 65534: " << *why;           \
      }                                                                       \
    }                                                                         \
  } while (0)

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
    {"Missing", [](const fs::path& d) { return (d / "missing.dump").string(); },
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
       std::ofstream(d / "locked" / "b.dump") << DumpText(1);
       chmod((d / "locked").c_str(), 0600);
       return (d / "locked" / "b.dump").string();
     },
     true, "permission denied"},
};

class DumpOpenTest : public FaultTest,
                     public ::testing::WithParamInterface<DumpOpenCase> {};

TEST_P(DumpOpenTest, FailsBeforeTheListingIsTouched) {
  const DumpOpenCase& c = GetParam();
  if (c.unprivileged) SKIP_UNLESS_UNPRIVILEGED_POSSIBLE();
  WriteFile(dir_ / "a.dump", DumpText(2), 0644);
  const std::string dump = c.setup(dir_);
  const Snapshot before = Take(dir_);

  const Result r = Run({dump}, {.unprivileged = c.unprivileged});

  ExpectFatal(r, "open " + dump + ": " + c.reason);
  EXPECT_EQ(Take(dir_), before) << "no listing may be created";
}

INSTANTIATE_TEST_SUITE_P(Faults, DumpOpenTest, ::testing::ValuesIn(kDumpOpenCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FaultTest, EmptyDumpPathCreatesNoListing) {
  const Snapshot before = Take(dir_);
  const Result r = Run({""}, {.cwd = dir_.string()});
  ExpectFatal(r, "open : no such file or directory");
  EXPECT_EQ(Take(dir_), before) << "no \".out\" may be created";
}

// ---- The dump cannot be read ------------------------------------------------

TEST_F(FaultTest, DumpIsADirectory) {
  fs::create_directory(dir_ / "d");
  const std::string dump = (dir_ / "d").string();

  const Result r = Run({dump});

  ExpectFatal(r, "read " + dump + ": is a directory");
  // The listing was created before the dump was read, and stays empty.
  ASSERT_TRUE(fs::is_regular_file(dump + ".out"));
  EXPECT_EQ(fs::file_size(dump + ".out"), 0u);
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
     [](const fs::path& d) { return (d / "no" / "such" / "a.out").string(); },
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
       std::ofstream(d / "old.out") << "an older listing\n";
       chmod((d / "old.out").c_str(), 0444);
       return (d / "old.out").string();
     },
     true, "permission denied"},
};

class ListingOpenTest : public FaultTest,
                        public ::testing::WithParamInterface<ListingOpenCase> {};

TEST_P(ListingOpenTest, FailsWithoutChangingAnything) {
  const ListingOpenCase& c = GetParam();
  if (c.unprivileged) SKIP_UNLESS_UNPRIVILEGED_POSSIBLE();
  WriteFile(dir_ / "a.dump", DumpText(2), 0644);
  const std::string listing = c.setup(dir_);
  const Snapshot before = Take(dir_);

  const Result r = Run({"-o", listing, (dir_ / "a.dump").string()},
                       {.unprivileged = c.unprivileged});

  ExpectFatal(r, "open " + listing + ": " + c.reason);
  EXPECT_EQ(Take(dir_), before);
}

INSTANTIATE_TEST_SUITE_P(Faults, ListingOpenTest,
                         ::testing::ValuesIn(kListingOpenCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The listing is the dump ----------------------------------------------------

struct SameFileCase {
  const char* name;
  // Returns another path to dir/a.dump, made by the case.
  std::string (*alias)(const fs::path& dir);
};

void PrintTo(const SameFileCase& c, std::ostream* os) { *os << c.name; }

const SameFileCase kSameFileCases[] = {
    {"SamePath", [](const fs::path& d) { return (d / "a.dump").string(); }},
    {"OtherSpelling",
     [](const fs::path& d) {
       fs::create_directory(d / "sub");
       return (d / "sub" / ".." / "." / "a.dump").string();
     }},
    {"Symlink",
     [](const fs::path& d) {
       fs::create_symlink("a.dump", d / "link.out");
       return (d / "link.out").string();
     }},
    {"SymlinkChain",
     [](const fs::path& d) {
       fs::create_symlink(d / "a.dump", d / "l1");
       fs::create_symlink("l1", d / "l2.out");
       return (d / "l2.out").string();
     }},
    {"HardLink",
     [](const fs::path& d) {
       fs::create_hard_link(d / "a.dump", d / "hard.out");
       return (d / "hard.out").string();
     }},
};

class SameFileTest : public FaultTest,
                     public ::testing::WithParamInterface<SameFileCase> {};

TEST_P(SameFileTest, RefusesAndKeepsTheDump) {
  // Bytes that would give a listing if they were read, and a trailing line
  // without a line feed.
  WriteFile(dir_ / "a.dump", DumpText(3) + "00000180: 00 11 |", 0640);
  const std::string listing = GetParam().alias(dir_);
  const Snapshot before = Take(dir_);

  const Result r = Run({"-o", listing, (dir_ / "a.dump").string()});

  ExpectFatal(r, "open " + listing + ": listing file is the dump file");
  EXPECT_EQ(Take(dir_), before) << "the dump must stay byte-identical";
}

INSTANTIATE_TEST_SUITE_P(Faults, SameFileTest, ::testing::ValuesIn(kSameFileCases),
                         [](const auto& info) { return std::string(info.param.name); });

// conv DUMP writes DUMP.out; here that name is another link to the dump.
TEST_F(FaultTest, DefaultListingNameIsALinkToTheDump) {
  for (const bool hard : {false, true}) {
    SCOPED_TRACE(hard ? "hard link" : "symlink");
    const fs::path sub = dir_ / (hard ? "hard" : "soft");
    fs::create_directory(sub);
    WriteFile(sub / "a.dump", DumpText(1), 0644);
    if (hard) {
      fs::create_hard_link(sub / "a.dump", sub / "a.dump.out");
    } else {
      fs::create_symlink("a.dump", sub / "a.dump.out");
    }
    const Snapshot before = Take(dir_);

    const Result r = Run({(sub / "a.dump").string()});

    ExpectFatal(r, "open " + (sub / "a.dump.out").string() +
                       ": listing file is the dump file");
    EXPECT_EQ(Take(dir_), before);
  }
}

// ---- The listing cannot be written ------------------------------------------------

class FullDeviceTest : public FaultTest,
                       public ::testing::WithParamInterface<int> {};

// 1 dump line: the final flush fails; 40 lines (13440 bytes of listing): a
// full block fails while records are still being formatted.
TEST_P(FullDeviceTest, WriteErrorIsFatal) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no writable /dev/full";
  WriteFile(dir_ / "a.dump", DumpText(GetParam()), 0644);
  const Snapshot before = Take(dir_);

  const Result r = Run({"-o", "/dev/full", (dir_ / "a.dump").string()});

  ExpectFatal(r, "write /dev/full: no space left on device");
  EXPECT_EQ(Take(dir_), before);
}

INSTANTIATE_TEST_SUITE_P(Faults, FullDeviceTest, ::testing::Values(1, 40));

TEST_F(FaultTest, NothingToWriteToAFullDevice) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no writable /dev/full";
  WriteFile(dir_ / "a.dump", "", 0644);
  const Result r = Run({"-o", "/dev/full", (dir_ / "a.dump").string()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.raw_stderr, "");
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
    {"NewUmask022", std::nullopt, 022, 0644},
    {"NewUmask077", std::nullopt, 077, 0600},
};

class ListingModeTest : public FaultTest,
                        public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ListingModeTest, ModeAfterConversion) {
  const ModeCase& c = GetParam();
  WriteFile(dir_ / "a.dump", DumpText(2), 0644);
  const fs::path listing = dir_ / "a.dump.out";
  if (c.existing) {
    // Longer than the new listing: it must be truncated, not overwritten.
    WriteFile(listing, std::string(5000, 'x'), *c.existing);
  }

  const Result r = Run({(dir_ / "a.dump").string()}, {.umask = c.umask});

  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.raw_stderr, "");
  EXPECT_EQ(ReadAll(listing), Repeat(kListingLine, 16));
  struct stat st;
  ASSERT_EQ(stat(listing.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, c.want) << std::oct << (st.st_mode & 07777);
}

INSTANTIATE_TEST_SUITE_P(Faults, ListingModeTest, ::testing::ValuesIn(kModeCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
