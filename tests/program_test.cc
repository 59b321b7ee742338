// Tests of the whole-program harness itself, on system tools whose
// behaviour is known: what the started program gets (environment, working
// directory, mask, user, descriptors, limits) and what Run() reports back.

#include "program.h"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace conv {
namespace {

using Lines = std::vector<std::string>;

const std::string kSh = "/bin/sh";

// These tools are the machine's own: they run without any emulator the
// suite is given, and with one the tests name.
class HarnessTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    if (const char* e = std::getenv("CONV_TEST_EMULATOR")) saved_emulator_ = e;
    unsetenv("CONV_TEST_EMULATOR");
  }
  void TearDown() override {
    if (saved_emulator_) setenv("CONV_TEST_EMULATOR", saved_emulator_->c_str(), 1);
    ProgramTest::TearDown();
  }

  std::optional<std::string> saved_emulator_;
};

TEST_F(HarnessTest, TheProgramGetsTheOptionsAndNothingElse) {
  struct Case {
    RunOptions options;
    std::string want;
  };
  const std::string dir = dir_.string();
  const Case cases[] = {
      {{}, "TZ=UTC|0022|" + dir + "|\n"},
      {{.tz = std::nullopt, .umask = 027, .cwd = "/", .env = {"A=1", "B=two"},
        .input = "typed\n"},
       "TZ unset|0027|/|typed\n"},
      {{.tz = "", .umask = 0}, "TZ=|0000|" + dir + "|\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    const RunResult r = Run(
        kSh, {"-c", "echo \"${TZ+TZ=}${TZ-TZ unset}|$(umask)|$(pwd)|$(cat)\""},
        c.options);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.want);
    EXPECT_EQ(r.err, "");
  }

  // The whole environment: TZ, the sanitizers' settings, the extra entries.
  Lines want = {"TZ=Europe/Berlin"};
  for (const char* keep :
       {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"}) {
    if (const char* v = std::getenv(keep)) want.push_back(std::string(keep) + "=" + v);
  }
  want.push_back("X=y");
  std::string text;
  for (const std::string& line : want) text += line + "\n";
  EXPECT_EQ(Run("/usr/bin/env", {}, {.tz = "Europe/Berlin", .env = {"X=y"}}).out, text);

  // An extra entry takes the place of the sanitizer's setting it names.
  want = {"TZ=UTC"};
  for (const char* keep : {"ASAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"}) {
    if (const char* v = std::getenv(keep)) want.push_back(std::string(keep) + "=" + v);
  }
  want.push_back("UBSAN_OPTIONS=mine");
  text.clear();
  for (const std::string& line : want) text += line + "\n";
  EXPECT_EQ(Run("/usr/bin/env", {}, {.env = {"UBSAN_OPTIONS=mine"}}).out, text);
}

TEST_F(HarnessTest, UnprivilegedRunsAsUid65534) {
  if (geteuid() != 0) GTEST_SKIP() << "the option changes nothing when not root";
  if (auto why = CannotRunUnprivileged(kSh)) GTEST_SKIP() << *why;
  const RunResult r = Run(kSh, {"-c", "id -u; id -g; id -G"}, {.unprivileged = true});
  EXPECT_EQ(r.out, "65534\n65534\n65534\n");
}

TEST_F(HarnessTest, OnlyTheStandardDescriptorsLeftOpen) {
  struct Case {
    std::vector<int> close_fds;
    std::string open;  // the descriptors below 10 that the program has
  };
  const Case cases[] = {{{}, "012"}, {{0}, "12"}, {{1, 2}, "0"}, {{0, 1, 2}, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE("open: " + c.open);
    std::filesystem::remove(dir_ / "fds");
    const RunResult r = Run(
        kSh,
        {"-c", "s=; for fd in 0 1 2 3 4 5 6 7 8 9; do "
               "[ -e /proc/$$/fd/$fd ] && s=$s$fd; done; echo \"$s\" >fds"},
        {.close_fds = c.close_fds});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(ReadFile(dir_ / "fds"), c.open + "\n");
  }
}

TEST_F(HarnessTest, StandardOutputReadPartlyThenClosed) {
  std::string got(6, '\0');
  const RunResult r = Run("/usr/bin/yes", {}, {.read_stdout = [&](int fd) {
                            size_t n = 0;
                            while (n < got.size()) {
                              const ssize_t k = read(fd, got.data() + n, got.size() - n);
                              if (k <= 0) break;
                              n += static_cast<size_t>(k);
                            }
                          }});
  EXPECT_EQ(got, "y\ny\ny\n");
  // Writing on after the close ends the program with the default SIGPIPE.
  EXPECT_EQ(r.status, -1);
  EXPECT_EQ(r.signal, SIGPIPE);
  EXPECT_EQ(r.out, "");
}

TEST_F(HarnessTest, HookRunsBeforeExec) {
  const RunResult r = Run("/usr/bin/head", {"-c", "5000", "/dev/zero"},
                          {.cwd = "/", .before_exec = [] {
                             const struct rlimit limit = {1000, 1000};
                             setrlimit(RLIMIT_FSIZE, &limit);
                           }});
  EXPECT_EQ(r.signal, SIGXFSZ);
  EXPECT_EQ(r.out, std::string(1000, '\0'));
}

TEST_F(HarnessTest, EmulatorWordsGoFirst) {
  // env(1) as a stand-in emulator: found through PATH, its words before the
  // program, and the program's argv[0] unchanged.
  setenv("CONV_TEST_EMULATOR", "env  EMULATED=yes", 1);
  const RunResult r = Run(kSh, {"-c", "echo \"$0 $EMULATED\""});
  EXPECT_EQ(r.out, kSh + " yes\n");
}

TEST_F(HarnessTest, LogStampsAreCheckedInTheRunsZone) {
  const std::string note = "[no stamp of the run's time in TZ=\"America/New_York\"] ";
  const RunResult r = Run(
      kSh,
      {"-c", "date '+%Y/%m/%d %H:%M:%S local' >&2; "
             "TZ=UTC date '+%Y/%m/%d %H:%M:%S utc' >&2; "
             "echo '2001/02/03 04:05:06 old' >&2; echo 'plain' >&2; "
             "date '+%Y/%m/%d %H:%M:%S unfinished' | tr -d '\\n' >&2"},
      {.tz = "America/New_York"});
  ASSERT_EQ(r.log.size(), 5u) << r.err;
  EXPECT_EQ(r.log[0], "local");
  EXPECT_TRUE(r.log[1].starts_with(note) && r.log[1].ends_with(" utc")) << r.log[1];
  EXPECT_EQ(r.log[2], note + "2001/02/03 04:05:06 old");
  EXPECT_EQ(r.log[3], note + "plain");
  EXPECT_EQ(r.log[4], "[no line feed] unfinished");
}

TEST_F(HarnessTest, AFailedStartIsATestFailure) {
  const std::string missing = (dir_ / "missing").string();
  EXPECT_NONFATAL_FAILURE(Run(missing, {}), "exec: " + std::string(std::strerror(ENOENT)));
  EXPECT_NONFATAL_FAILURE(Run(kSh, {"-c", "true"}, {.cwd = missing}),
                          "chdir: " + std::string(std::strerror(ENOENT)));
}

}  // namespace
}  // namespace conv
