// Running a built program in the whole-program tests: a fresh directory per
// test, and Run(), which starts the program with a clean environment, waits
// for it and returns its exit status, standard output and standard error,
// and the messages of its log lines after checking their stamps.
//
// When the environment variable CONV_TEST_EMULATOR is set (for instance to
// "qemu-aarch64 -L /usr/aarch64-linux-gnu"), its words, split on spaces, go
// before the program on the command line that is executed, so that a
// program built for another machine runs under an emulator. The program's
// own argv[0] is the binary path as given to Run(), with or without one.

#ifndef CONV_TESTS_PROGRAM_H_
#define CONV_TESTS_PROGRAM_H_

#include <sys/types.h>

#include <cstdint>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "dump_text.h"

namespace conv {

// The programs under test and the test data, as the build names them.
inline const std::string kConv = CONV_BINARY;
inline const std::string kTrack = CONV_TRACK_BINARY;
inline const std::filesystem::path kTestdata = CONV_TESTDATA;

// How a program is run. The environment holds TZ (unless tz is unset), the
// sanitizers' option variables of the test process, and env.
struct RunOptions {
  // The TZ value; nullopt leaves TZ unset. Log stamps are checked in the
  // zone that conv's own rules choose for it.
  std::optional<std::string> tz = "UTC";
  mode_t umask = 022;
  // Working directory; empty keeps the test's (ProgramTest: its directory).
  std::string cwd;
  // More "NAME=value" entries for the environment; each takes the place of
  // a sanitizer's option variable of the same name.
  std::vector<std::string> env;
  // Run as uid and gid 65534 without supplementary groups, when the test
  // runs as root; see CannotRunUnprivileged().
  bool unprivileged = false;
  // Standard input's content, in a regular file; nullopt: /dev/null.
  std::optional<std::string> input;
  // Standard input is a pipe instead, which a thread of the test fills with
  // input while the program runs: the program reads a stream. The thread
  // stops when the program has gone, read or not.
  bool pipe_input = false;
  // Descriptors closed once the standard ones are in place, so that the
  // program starts without them (e.g. {1} for no standard output).
  std::vector<int> close_fds;
  // When set, standard output is a pipe: this gets its reading end while the
  // program runs, and the end is closed when it returns (so a program that
  // writes more then meets a closed pipe). RunResult::out stays empty.
  std::function<void(int fd)> read_stdout;
  // The same for standard error (RunResult::err and log stay empty). Only
  // one of the two may be set.
  std::function<void(int fd)> read_stderr;
  // The binary is one of this machine's own (a shell, say), run without
  // CONV_TEST_EMULATOR; the variable is passed on to it instead.
  bool native = false;
  // Called in the child just before exec, after everything else is set up
  // (e.g. to set a resource limit). It runs in a forked copy of the test:
  // it must keep to async-signal-safe calls.
  std::function<void()> before_exec;
};

struct RunResult {
  int status = -1;  // exit status, or -1 when the program did not exit
  int signal = 0;   // the signal that ended the program, or 0
  std::string out;  // standard output
  std::string err;  // standard error

  // The messages of standard error's lines, the "YYYY/MM/DD HH:MM:SS "
  // stamp and line feed taken off. A line whose stamp is not a second of
  // the run in the run's zone, or that has no line feed, is kept whole
  // behind a note in brackets, so comparing the messages checks both.
  std::vector<std::string> log;
};

// A RunOptions::before_exec that sets the resource limit (RLIMIT_AS,
// RLIMIT_FSIZE, ...) to bytes.
std::function<void()> LimitResource(int resource, uint64_t bytes);

// Whether the programs run under CONV_TEST_EMULATOR. The address space is
// then the emulator's: a limit on it says nothing of what the program needs,
// so the tests that take memory away skip.
bool UnderEmulator();

// Runs binary with args (argv[1], ...) and waits for it. A child that
// cannot be set up or started is a test failure, and the result is empty.
RunResult Run(const std::string& binary, const std::vector<std::string>& args,
              const RunOptions& options = {});

// The executable that name names: name itself when it holds a slash, else
// the first executable of that name in PATH's directories; empty when there
// is none.
std::string FindInPath(const std::string& name);

// Whether tool (a path, or a name to find through PATH) can be run.
bool Installed(const std::string& tool);

// Skips the test when tool cannot be run.
#define REQUIRE_TOOL(tool) \
  if (!::conv::Installed(tool)) GTEST_SKIP() << (tool) << " is not installed"

// Entries for RunOptions::env that preload the shared library at path into
// the program: LD_PRELOAD; under CONV_TEST_EMULATOR, qemu's QEMU_SET_ENV,
// which sets it for the emulated program alone. A program built with
// AddressSanitizer, whose run-time library must otherwise come first, is
// told to allow it.
std::vector<std::string> PreloadEnv(const std::string& path);

// Why binary cannot be run with RunOptions::unprivileged, or nullopt when it
// can (always when the test is not root, where the option changes nothing).
std::optional<std::string> CannotRunUnprivileged(const std::string& binary);

// For RunOptions::read_stdout and read_stderr: opens the FIFO at path for
// writing once the program that runs opens it for reading. Returns -1 (a
// test failure) once the program has ended without opening it, or when the
// FIFO cannot be opened, having ended the program, so that neither the test
// nor the program waits for ever.
int OpenFifoToWrite(const std::filesystem::path& path);

// The whole content of the file at path ("" when it cannot be read).
std::string ReadFile(const std::filesystem::path& path);

// Replaces the file at path by text and gives it mode.
void WriteFile(const std::filesystem::path& path, std::string_view text,
               mode_t mode = 0644);

// Whether the messages got are want, line for line; otherwise the first
// difference.
::testing::AssertionResult SameMessages(const std::vector<std::string>& got,
                                        const std::vector<std::string>& want);

// Whether the messages of log are the warnings of dump and nothing else:
// its line warnings in order and, with positions (conv-track), its position
// warnings in order, the two kinds interleaved in any way.
::testing::AssertionResult HasWarnings(const std::vector<std::string>& log,
                                       const WarningDump& dump, bool positions);

// What a directory tree holds: for each path below the root, its mode,
// size, modification time and, for a regular file, content.
using Snapshot = std::map<std::string, std::string>;

// A fixture with a fresh directory dir_ (mode 0755, so that unprivileged
// runs reach it), removed afterwards whatever modes the test left in it.
class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Run() in dir_ unless options.cwd says otherwise.
  RunResult Run(const std::string& binary, const std::vector<std::string>& args,
                RunOptions options = {}) const;

  // Run() with standard input a pipe (RunOptions::pipe_input) that carries
  // the file dump (a path in dir_, or absolute), so that the program reads
  // a stream rather than a regular file; args name it /dev/stdin.
  RunResult RunPiped(const std::string& binary, const std::string& dump,
                     const std::vector<std::string>& args, RunOptions options = {}) const;

  // Run() of a client program of this machine (a reader of the exports),
  // found through PATH: native, in the C.UTF-8 locale, with PATH and HOME
  // passed on.
  RunResult RunClient(const std::string& tool, const std::vector<std::string>& args) const;

  // The names directly in dir_.
  std::set<std::string> Files() const;

  // The snapshot of everything below dir_.
  Snapshot TakeSnapshot() const;

  std::filesystem::path dir_;
};

}  // namespace conv

#endif  // CONV_TESTS_PROGRAM_H_
