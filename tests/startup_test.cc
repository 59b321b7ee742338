// Running out of memory from the very start: conv and conv-track run in
// every address-space limit from one in which they cannot even be loaded to
// one in which they finish; and the terminate handler that StartUp()
// installs, tried in this process, also on the helper thread of the two-core
// engine while the other thread logs.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <cctz/time_zone.h>
#include <gtest/gtest.h>

#include "dump_text.h"
#include "engine.h"
#include "in_memory.h"
#include "listing.h"
#include "log.h"
#include "program.h"
#include "sanitizers.h"
#include "startup.h"
#include "sys.h"

namespace conv {
namespace {

namespace fs = std::filesystem;

// ---- The whole programs -----------------------------------------------------

// Runs in at most limit_kib KiB of address space, with a zone file to load.
RunOptions InAddressSpace(size_t limit_kib) {
  return {.tz = "Europe/Berlin", .before_exec = LimitResource(RLIMIT_AS, limit_kib << 10)};
}

int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

constexpr size_t kStampSize = 20;  // "YYYY/MM/DD HH:MM:SS "

// Whether stamp is that of a second in [started, ended] in UTC, the zone of
// a line logged before the local zone could be loaded.
bool IsUtcStamp(const std::string& stamp, int64_t started, int64_t ended) {
  for (int64_t t = started; t <= ended; ++t) {
    const auto tp = std::chrono::system_clock::from_time_t(static_cast<time_t>(t));
    if (cctz::format("%Y/%m/%d %H:%M:%S ", tp, cctz::utc_time_zone()) == stamp) {
      return true;
    }
  }
  return false;
}

class StartUpTest : public ProgramTest,
                    public testing::WithParamInterface<const char*> {};

// How far a run got, in the order in which a growing limit lets it go
// further: the kernel could not map the program and killed it; the dynamic
// loader could not map a library or set up the thread (status 127, which the
// programs themselves never use); the program's main ran.
enum class Stage { kExec, kLoader, kMain };

// Every limit from too little to load the program to enough to finish ends
// with the whole output, or with "out of memory" and no output; never with
// a signal or another status once main runs. (Memory can run out before the
// local zone is loaded: the line's stamp is in UTC then.) An older output is
// kept as it was when memory runs out before the output is opened, and
// emptied when it runs out later: both happen in the sweep.
//
// Where main starts to run depends on the sizes of the program and its
// libraries, so the sweep finds it: it climbs in coarse steps from a limit
// in which not even the kernel can map the program until a run reaches main;
// then from the coarse step below, where the loader still fails, two pages
// at a time until the program finishes. Only what happens once main runs is
// the program's doing; the stages before it must come first. The loader
// too may die of a signal without a word, where the stack cannot grow
// between two of its mappings: such a run is its, not main's, when a larger
// limit still fails in the loader (whatever lets the loader finish at one
// limit lets it finish at any larger one).
TEST_P(StartUpTest, EveryLimitFromTheStartIsAnErrorOrSuccess) {
#if CONV_BIG_SHADOW
  GTEST_SKIP() << "the address sanitizer needs far more address space";
#endif
  if (UnderEmulator()) GTEST_SKIP() << "under an emulator the address space is the emulator's";
  const std::string binary = GetParam();
  WriteFile(dir_ / "a.dump", DumpText(EncodeRecords(CityWalk(400))));
  const RunResult ref = Run(binary, {"-o", "ref", "a.dump"}, {.tz = "Europe/Berlin"});
  ASSERT_EQ(ref.status, 0) << ref.err;
  const std::string want = ReadFile(dir_ / "ref");

  const std::string older = "an older output\n";
  Stage stage = Stage::kExec;
  bool loader_failed = false, kept = false, emptied = false;
  size_t silent = 0;  // the limit of a silent signal not yet known as the loader's
  // The stage of a run in limit_kib; checks a run of main's.
  auto run = [&](size_t limit_kib) {
    SCOPED_TRACE(std::to_string(limit_kib) + " KiB");
    WriteFile(dir_ / "a.out", older);
    const int64_t started = Now();
    const RunResult r = Run(binary, {"-o", "a.out", "a.dump"}, InAddressSpace(limit_kib));
    const int64_t ended = Now();
    if (stage == Stage::kExec && r.signal != 0 && r.err.empty()) return stage;
    if (stage == Stage::kLoader && r.signal != 0 && r.err.empty()) {
      silent = limit_kib;
      return stage;
    }
    if (stage != Stage::kMain && r.status == 127) {
      loader_failed = true;
      silent = 0;
      return stage = Stage::kLoader;
    }
    stage = Stage::kMain;
    EXPECT_EQ(silent, 0u) << "a signal without a word at " << silent
                          << " KiB, and main runs from " << limit_kib << " KiB";
    EXPECT_EQ(r.signal, 0);
    if (r.status == 0) {
      EXPECT_TRUE(ReadFile(dir_ / "a.out") == want);
      EXPECT_EQ(r.log, std::vector<std::string>{});
    } else {
      EXPECT_EQ(r.status, 1);
      if (r.log != std::vector<std::string>{"out of memory"}) {
        EXPECT_TRUE(r.err.size() > kStampSize &&
                    IsUtcStamp(r.err.substr(0, kStampSize), started, ended) &&
                    r.err.substr(kStampSize) == "out of memory\n")
            << r.err;
      }
      const std::string left = ReadFile(dir_ / "a.out");
      kept |= left == older;
      emptied |= left.empty();
      EXPECT_TRUE(left.empty() || left == older) << left.substr(0, 100);
    }
    return stage;
  };

  constexpr size_t kCoarse = 64, kFine = 8, kMost = 64 << 10;
  size_t limit = 512;
  Stage below = stage;  // the stage of the coarse step below
  for (; limit <= kMost && run(limit) != Stage::kMain; limit += kCoarse) below = stage;
  ASSERT_LE(limit, kMost) << "main never ran";
  ASSERT_TRUE(loader_failed) << "the sweep did not start below main";
  stage = below;
  for (limit -= kCoarse - kFine; limit <= kMost; limit += kFine) {
    run(limit);
    if (HasFailure()) return;  // one report is enough
    if (ReadFile(dir_ / "a.out") == want) break;
  }
  EXPECT_LE(limit, kMost) << "never enough memory to finish";
  EXPECT_TRUE(kept) << "memory never ran out before the output was opened";
  EXPECT_TRUE(emptied) << "memory never ran out once the output was open";
}

INSTANTIATE_TEST_SUITE_P(Programs, StartUpTest,
                         testing::Values(CONV_BINARY, CONV_TRACK_BINARY),
                         [](const auto& info) {
                           return fs::path(info.param).filename() == "conv"
                                      ? std::string("Conv")
                                      : std::string("ConvTrack");
                         });

// ---- The terminate handler --------------------------------------------------

// Runs f on a thread of its own, where nothing catches what it throws (the
// death test catches what the test's own thread throws).
void OnAThread(void (*f)()) { std::thread(f).join(); }

// How the process is made to terminate, and whether that is memory running
// out.
struct TerminateCase {
  const char* name;
  void (*die)();
  bool out_of_memory;
};

void PrintTo(const TerminateCase& c, std::ostream* os) { *os << c.name; }

const TerminateCase kTerminateCases[] = {
    {"NoException", [] { std::terminate(); }, true},
    {"BadAlloc", [] { OnAThread([] { throw std::bad_alloc(); }); }, true},
    {"NoThread",
     [] {
       OnAThread([] {
         throw std::system_error(
             std::make_error_code(std::errc::resource_unavailable_try_again));
       });
     },
     true},
    {"AnotherException", [] { OnAThread([] { throw std::runtime_error("bug"); }); },
     false},
};

class TerminateTest : public testing::TestWithParam<TerminateCase> {
 protected:
  void SetUp() override {
    path_ = testing::TempDir() + "startup_test_" + GetParam().name + "_" +
            std::to_string(getpid());
  }
  void TearDown() override { std::remove(path_.c_str()); }

  // In a child: StartUp(), then the output written and named to be emptied,
  // then death.
  void WriteAndDie(const TerminateCase& c) {
    StartUp();
    const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    OutputToEmpty output(fd);
    (void)!write(fd, "written", 7);
    c.die();
  }

  std::string path_;
};

TEST_P(TerminateTest, MemoryRunningOutEmptiesTheOutput) {
  const TerminateCase& c = GetParam();
  if (c.out_of_memory) {
    EXPECT_EXIT(WriteAndDie(c), testing::ExitedWithCode(1), " out of memory\n$");
    EXPECT_EQ(ReadFile(path_), "");
  } else {
    EXPECT_EXIT(WriteAndDie(c), testing::KilledBySignal(SIGABRT), "bug");
    EXPECT_EQ(ReadFile(path_), "written");
  }
}

INSTANTIATE_TEST_SUITE_P(Deaths, TerminateTest, testing::ValuesIn(kTerminateCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Memory running out on the helper thread of the two-core engine ---------

// Whether a thread is inside Log() (in its turn), and whether the calling
// thread waits for the helper to die.
std::atomic<bool> logging{false}, main_waits{false};

// Logs each warning, saying so meanwhile.
struct LoggingSink : WarningSink {
  void Warn(std::string_view message) override {
    logging = true;
    Log(message);
    logging = false;
  }
};

// The listing, each thread preparing with a formatter of its own, in the
// order in which the engine makes them. The helper's dies as libstdc++ ends
// a thread that cannot even make its std::bad_alloc: at the first batch
// that it prepares while the other thread logs or waits, or else at its
// fifth; the calling thread's prepares two batches, then waits for that.
class DyingHelper : public ListingWriter {
 public:
  using ListingWriter::ListingWriter;

  std::unique_ptr<BatchFormatter> NewFormatter() const override {
    struct Formatter : ListingFormatter {
      Formatter(bool helper) : ListingFormatter(cctz::utc_time_zone()), helper(helper) {}
      void Prepare(const Records& r, Prepared* p, TextBuffer* text) override {
        if (helper && (logging || main_waits || ++batches > 4)) std::terminate();
        if (!helper && ++batches > 2) {
          main_waits = true;
          for (;;) pause();
        }
        ListingFormatter::Prepare(r, p, text);
      }
      const bool helper;
      int batches = 0;
    };
    return std::make_unique<Formatter>(made_++ > 0);
  }

 private:
  mutable int made_ = 0;
};

// The junk line before dump line i: long enough that the log writes each
// warning out as it takes the next.
std::string Junk(size_t i) { return "junk " + std::to_string(i) + std::string(3900, '.'); }

// In a child, with standard error the pipe err: StartUp(), then a listing
// of a dump with a junk line before each of its lines, on two cores, into
// the file at path.
void ConvertUntilTheHelperDies(const std::string& path, int err) {
  dup2(err, STDERR_FILENO);
  StartUp();
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const OutputToEmpty output(fd);
  constexpr size_t kLines = 1000;
  const std::vector<data> records = CityWalk(8 * kLines);
  std::string text;
  for (size_t i = 0; i < kLines; ++i) {
    text += Junk(i) + "\n";
    text += DumpText(EncodeRecords({records.begin() + 8 * i, records.begin() + 8 * i + 8}),
                     static_cast<uint32_t>(128 * i));
  }
  size_t at = 0;
  auto read = [&](char* buf, size_t n) -> long {
    n = std::min(n, text.size() - at);
    std::memcpy(buf, text.data() + at, n);
    at += n;
    return static_cast<long>(n);
  };
  LoggingSink sink;
  (void)ConvertInMemory(
      &ConvertOnTwoCores, read, WriteTo(fd),
      [](BlockWriter* out) {
        return std::make_unique<DyingHelper>(cctz::utc_time_zone(), out);
      },
      &sink, {.read_block = 64 << 10});
  std::fputs("the helper never died\n", stderr);
  _exit(0);
}

// Whether err is whole log lines: the warnings of the junk lines, each once
// and in order from the first, then "out of memory" once, last.
bool LinesThenOutOfMemory(const std::string& err) {
  constexpr size_t kStamp = 20;  // "YYYY/MM/DD hh:mm:ss "
  std::vector<std::string> messages;
  for (size_t at = 0; at < err.size();) {
    const size_t end = err.find('\n', at);
    if (end == std::string::npos) return false;  // no line feed
    const std::string line = err.substr(at, end - at);
    at = end + 1;
    if (line.size() < kStamp || line[4] != '/' || line[7] != '/' || line[10] != ' ' ||
        line[13] != ':' || line[16] != ':' || line[19] != ' ') {
      return false;
    }
    messages.push_back(line.substr(kStamp));
  }
  if (messages.empty() || messages.back() != "out of memory") return false;
  for (size_t i = 0; i + 1 < messages.size(); ++i) {
    if (messages[i] != "Line not matched \"" + Junk(i) + "\"") return false;
  }
  return true;
}

// Standard error is a narrow pipe that another process reads slowly into a
// file, so that a thread that logs spends most of its turn inside the log,
// waiting for its write. (A process: the death test forks this one, which
// must have a single thread then.)
TEST(HelperThreadTest, RunsOutOfMemoryWhileTheOtherLogs) {
  const std::string path =
      testing::TempDir() + "startup_test_helper_" + std::to_string(getpid());
  const std::string log_path = path + ".log";
  int err[2];
  ASSERT_EQ(pipe(err), 0);
  fcntl(err[1], F_SETPIPE_SZ, 4096);
  const pid_t reader = fork();
  ASSERT_GE(reader, 0);
  if (reader == 0) {
    close(err[1]);
    const int log = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    char buf[64];
    for (ssize_t n; (n = read(err[0], buf, sizeof buf)) > 0;) {
      if (!WriteAll(log, buf, static_cast<size_t>(n))) _exit(1);
    }
    _exit(0);
  }
  close(err[0]);
  EXPECT_EXIT(ConvertUntilTheHelperDies(path, err[1]), testing::ExitedWithCode(1), "");
  close(err[1]);
  int status = 0;
  ASSERT_EQ(waitpid(reader, &status, 0), reader);
  EXPECT_EQ(status, 0);
  const std::string log = ReadFile(log_path);
  EXPECT_TRUE(LinesThenOutOfMemory(log))
      << log.size() << " bytes, ending:\n"
      << log.substr(log.size() - std::min<size_t>(log.size(), 500));
  EXPECT_EQ(ReadFile(path), "");
  std::remove(path.c_str());
  std::remove(log_path.c_str());
}

}  // namespace
}  // namespace conv
