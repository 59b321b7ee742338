/*
 * Runs a program in a child process and collects its exit status or signal, its output and its log
 * messages. Run() prepares the strings and descriptors before fork(); RunChild() puts them in
 * place and execs, and a failure on the way comes back through a close-on-exec pipe. While a read
 * callback runs, running_program holds the child's pid, which OpenFifoToWrite() watches so as not
 * to wait for a program that has ended. The fixture's methods do the same within a temporary
 * directory, and the last functions compare log messages with the expected ones.
 */
#include "program.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include <cctz/time_zone.h>

#include "sanitizers.h"
#include "zone.h"
#include "zone_offsets.h"

namespace conv {

namespace {

namespace fs = std::filesystem;

// Serves as user id and group id alike. CannotRunUnprivileged() spells the number out in its
// messages, so both must change together.
constexpr uid_t kUnprivileged = 65534;

// Whole seconds with the fraction cut off: calls at 10.9 and 12.1 give 10 and 12, and a stamp
// written in between lies in that closed range.
int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// FindInPath(name), or name when there is none (for exec to fail on).
std::string ExecPath(const std::string& name) {
  const std::string found = FindInPath(name);
  return found.empty() ? name : found;
}

// The words of CONV_TEST_EMULATOR (none when it is unset or blank).
std::vector<std::string> EmulatorWords() {
  std::vector<std::string> words;
  const char* value = std::getenv("CONV_TEST_EMULATOR");
  std::istringstream in(value != nullptr ? value : "");
  // Words are split at white space alone, without any quoting, so a path that contains a space
  // would become two words.
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

}  // namespace

bool UnderEmulator() { return !EmulatorWords().empty(); }

namespace {

// Moves a new descriptor above the standard ones (which the test process
// may lack) so that the child's dup2() onto 0, 1 or 2 always acts.
int AboveStandard(int fd) {
  if (fd < 0 || fd > 2) return fd;
  // dup2() of a descriptor onto itself does nothing and would leave close-on-exec set, so the
  // program would lose that descriptor at exec.
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  close(fd);
  return moved;
}

// An anonymous file holding text, or -1.
int MemoryFile(const char* name, std::string_view text) {
  const int fd = AboveStandard(memfd_create(name, MFD_CLOEXEC));
  // pwrite() leaves the file offset at 0, so the program that inherits the descriptor reads the
  // text from its start.
  if (fd >= 0 && !text.empty() &&
      pwrite(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
    close(fd);
    return -1;
  }
  return fd;
}

// The whole content of the file behind fd.
std::string ReadWhole(int fd) {
  std::string text;
  char buf[65536];
  for (;;) {
    // The explicit offset matters: the child's writes have moved the offset it shares with this
    // descriptor. The size of the text so far is the next position. An error ends the loop like
    // the end of the file and gives what was read until then.
    const ssize_t n = pread(fd, buf, sizeof buf, static_cast<off_t>(text.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return text;
    text.append(buf, static_cast<size_t>(n));
  }
}

// Writes text into the pipe fd, then closes it. SIGPIPE is blocked on this
// thread: a reader that has gone makes the write fail with EPIPE.
void FeedPipe(int fd, std::string_view text) {
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
  while (!text.empty()) {
    const ssize_t n = write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // A pipe may take only part of the text at once; the rest goes in the next turn.
    text.remove_prefix(static_cast<size_t>(n));
  }
  // Closing the writing end is what gives the program its end of input.
  close(fd);
}

// The program that Run() runs, while its callbacks run; 0 otherwise.
pid_t running_program = 0;

bool DropPrivileges() {
  // The order matters: setgroups() and setgid() need the privileges that setuid() gives up. The
  // first failure stops the chain.
  return setgroups(0, nullptr) == 0 && setgid(kUnprivileged) == 0 &&
         setuid(kUnprivileged) == 0;
}

// What the child sends back through the report pipe when it cannot go on:
// the step that failed and its errno.
struct ChildFailure {
  int err;
  char step[28];
};

[[noreturn]] void ChildFailed(int report_fd, const char* step) {
  // errno is saved before any other call can change it. The zeroed step and the copy of at most 27
  // characters keep the text null-terminated.
  ChildFailure f = {errno, {}};
  std::strncpy(f.step, step, sizeof f.step - 1);
  [[maybe_unused]] const ssize_t n = write(report_fd, &f, sizeof f);
  // _exit() skips the exit handlers and stream buffers that the child has copied from the test
  // process.
  _exit(127);
}

// Everything the child needs, prepared before fork().
struct ChildPlan {
  // The pointers in the plan are borrowed from Run()'s locals, which outlive the fork. argv and
  // envp each end with a null pointer, as execve() requires.
  const char* exec_path;
  char** argv;
  char** envp;
  int in, out, err;  // the descriptors that become 0, 1 and 2
  int report;        // the report pipe's writing end (close-on-exec)
  const RunOptions* options;
  bool drop_privileges;
};

[[noreturn]] void RunChild(const ChildPlan& p) {
  // Start from default signal handling, with nothing blocked.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction dfl = {};
  dfl.sa_handler = SIG_DFL;
  // Ignored signals and the signal mask survive exec, so the program would otherwise inherit the
  // test's. The calls for SIGKILL and SIGSTOP fail, and their results are not looked at.
  for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &dfl, nullptr);

  // All sources are above 2, so no dup2() overwrites one that is still needed. The copies on 0, 1
  // and 2 do not inherit close-on-exec.
  if (dup2(p.in, 0) < 0 || dup2(p.out, 1) < 0 || dup2(p.err, 2) < 0) {
    ChildFailed(p.report, "dup2");
  }
  // Closing comes after dup2(), so a test can start the program without one of its standard
  // descriptors.
  for (const int fd : p.options->close_fds) close(fd);
  // The directory is entered before privileges are dropped, so the unprivileged user needs no
  // access to the path that leads there. An empty cwd keeps the test's own directory.
  if (!p.options->cwd.empty() && chdir(p.options->cwd.c_str()) != 0) {
    ChildFailed(p.report, "chdir");
  }
  umask(p.options->umask);
  if (p.drop_privileges && !DropPrivileges()) ChildFailed(p.report, "setuid");
  // Nothing of the test's beyond the standard descriptors reaches the
  // program; the report pipe stays open until exec.
  close_range(3, ~0u, CLOSE_RANGE_CLOEXEC);
  // The hook runs last, so that a limit it sets does not hamper the steps above.
  if (p.options->before_exec) p.options->before_exec();
  execve(p.exec_path, p.argv, p.envp);
  ChildFailed(p.report, "exec");
}

// The log messages of err, as RunResult::log describes them.
std::vector<std::string> LogMessages(const std::string& err,
                                     const std::optional<std::string>& tz,
                                     int64_t started, int64_t ended) {
  const cctz::time_zone zone = LoadLocalZone(tz ? tz->c_str() : nullptr);
  std::set<std::string> stamps;  // every second the run may have logged in
  // Both ends count: a run from second 100 to 102 gives three acceptable stamps.
  for (int64_t t = started; t <= ended; ++t) {
    stamps.insert(cctz::format(
        "%Y/%m/%d %H:%M:%S ",
        UnixSeconds(t), zone));
  }
  // The note stays in the message, so a line with a wrong or absent stamp differs from the
  // expected text and shows why.
  const std::string zone_note =
      tz ? "[no stamp of the run's time in TZ=\"" + *tz + "\"] "
         : std::string("[no stamp of the run's time with TZ unset] ");
  constexpr size_t kStampSize = 20;  // "YYYY/MM/DD HH:MM:SS "
  std::vector<std::string> messages;
  for (size_t at = 0; at < err.size();) {
    size_t end = err.find('\n', at);
    const bool finished = end != std::string::npos;
    if (!finished) end = err.size();
    const std::string line = err.substr(at, end - at);
    // This steps over the line feed. For "a\nb" at goes from 0 to 2 and then to 4; the last line
    // has no feed, so at passes the size and ends the loop.
    at = end + 1;
    // A line shorter than 20 characters cannot equal a stamp, so the second substr() is reached
    // only when the line is long enough.
    std::string message =
        stamps.count(line.substr(0, kStampSize)) ? line.substr(kStampSize)
                                                 : zone_note + line;
    if (!finished) message = "[no line feed] " + message;
    messages.push_back(std::move(message));
  }
  return messages;
}

}  // namespace

RunResult Run(const std::string& binary, const std::vector<std::string>& args,
              const RunOptions& options) {
  RunResult r;

  // The command line and the environment.
  std::vector<std::string> arg_strings;
  if (!options.native) arg_strings = EmulatorWords();
  arg_strings.push_back(binary);
  // With an emulator, its first word is what gets executed, and binary is an ordinary argument:
  // the words "emu -a" and binary ./conv give the argv emu, -a, ./conv, followed by args.
  const std::string exec_path = ExecPath(arg_strings[0]);
  arg_strings.insert(arg_strings.end(), args.begin(), args.end());
  // The environment is built from nothing: what the test process has reaches the program only if
  // it is added here.
  std::vector<std::string> env_strings;
  if (options.tz) env_strings.push_back("TZ=" + *options.tz);
  for (const std::string keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"}) {
    const char* v = std::getenv(keep.c_str());
    // A sanitizer variable given in options.env replaces the inherited one, so that the program
    // does not get two entries of the same name.
    const bool replaced = std::any_of(
        options.env.begin(), options.env.end(),
        [&](const std::string& e) { return e.starts_with(keep + "="); });
    if (v != nullptr && !replaced) env_strings.push_back(keep + "=" + v);
  }
  if (const char* emulator = std::getenv("CONV_TEST_EMULATOR");
      options.native && emulator != nullptr) {
    env_strings.push_back(std::string("CONV_TEST_EMULATOR=") + emulator);
  }
  env_strings.insert(env_strings.end(), options.env.begin(), options.env.end());
  // The pointers are taken once both string vectors are complete; a later push_back could move the
  // strings and leave the pointers dangling.
  std::vector<char*> argv, envp;
  for (std::string& s : arg_strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (std::string& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);

  // The standard descriptors, and the pipe through which the child reports
  // a failure before exec (closed unwritten by a successful exec).
  // With pipe_input, standard input is the reading end of a pipe whose
  // writing end in_pipe stays here.
  int in = -1, in_pipe = -1;
  if (options.input && options.pipe_input) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) == 0) {
      in = AboveStandard(fds[0]);
      in_pipe = AboveStandard(fds[1]);
    }
  } else {
    in = options.input ? MemoryFile("stdin", *options.input)
                       : AboveStandard(open("/dev/null", O_RDONLY | O_CLOEXEC));
  }
  // There is one output pipe and one reader, so at most one of the two callbacks may be set.
  EXPECT_FALSE(options.read_stdout && options.read_stderr);
  // The standard output or error that the test reads while the program
  // runs, through a pipe.
  const std::function<void(int)>& read_pipe =
      options.read_stdout ? options.read_stdout : options.read_stderr;
  int out = -1, err = -1, out_pipe[2] = {-1, -1}, report[2] = {-1, -1};
  if (read_pipe) {
    if (pipe2(out_pipe, O_CLOEXEC) == 0) {
      out_pipe[0] = AboveStandard(out_pipe[0]);
      out_pipe[1] = AboveStandard(out_pipe[1]);
    }
  }
  // A stream that the test does not read live goes to a memory file. Unlike a pipe it does not
  // fill up and block the program while nobody reads.
  if (!options.read_stdout) out = MemoryFile("stdout", "");
  if (!options.read_stderr) err = MemoryFile("stderr", "");
  if (pipe2(report, O_CLOEXEC) == 0) {
    report[0] = AboveStandard(report[0]);
    report[1] = AboveStandard(report[1]);
  }
  const ChildPlan plan = {exec_path.c_str(),
                          argv.data(),
                          envp.data(),
                          in,
                          options.read_stdout ? out_pipe[1] : out,
                          options.read_stderr ? out_pipe[1] : err,
                          report[1],
                          &options,
                          options.unprivileged && geteuid() == 0};
  // A descriptor that is closed early or handed over is set to -1, so it is not closed again here,
  // when its number may belong to something else.
  auto close_all = [&] {
    for (const int fd :
         {in, in_pipe, err, out, out_pipe[0], out_pipe[1], report[0], report[1]}) {
      if (fd >= 0) close(fd);
    }
  };
  // A failed memfd, open or pipe shows up as -1, so the steps above need no checks of their own.
  if (plan.in < 0 || plan.out < 0 || plan.err < 0 || report[1] < 0 ||
      (options.pipe_input && in_pipe < 0)) {
    ADD_FAILURE() << "cannot prepare the descriptors to run " << binary << ": "
                  << std::strerror(errno);
    close_all();
    return r;
  }

  // The clock is read before fork() and again after waitpid(), so the two times enclose every
  // stamp the program can write.
  const int64_t started = Now();
  const pid_t pid = fork();
  if (pid == 0) RunChild(plan);
  // If this copy stayed open, the read of the report below would not see the end of the pipe after
  // a successful exec.
  close(report[1]);
  report[1] = -1;
  // The input goes into the pipe while the program runs; once the program
  // is gone (only it holds the reading end), a write fails rather than wait.
  std::thread feed;
  if (in_pipe >= 0 && pid > 0) {
    close(in);
    in = -1;
    // The thread takes over in_pipe and closes it. Its view refers to options.input, which remains
    // valid because the thread is joined before Run() returns.
    feed = std::thread(FeedPipe, in_pipe, std::string_view(*options.input));
    in_pipe = -1;
  }
  // Only the child's copies of the writing end may remain, or the callback would not see the end
  // of the output.
  if (out_pipe[1] >= 0) {
    close(out_pipe[1]);
    out_pipe[1] = -1;
  }
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    close_all();
    return r;
  }

  ChildFailure failure;
  ssize_t n;
  do {
    // This waits until the child has either exec'ed, which closes the pipe and gives 0 bytes, or
    // sent a ChildFailure.
    n = read(report[0], &failure, sizeof failure);
  } while (n < 0 && errno == EINTR);
  const bool started_ok = n == 0;
  if (!started_ok) {
    ADD_FAILURE() << "cannot run " << binary << ": "
                  << (n == sizeof failure
                          ? std::string(failure.step) + ": " + std::strerror(failure.err)
                          : std::string("no report from the child"));
  }
  if (read_pipe) {
    running_program = pid;
    if (started_ok) read_pipe(out_pipe[0]);
    running_program = 0;
    // The reading end is closed before the wait: a program that still writes after the callback
    // has returned gets SIGPIPE or EPIPE instead of blocking for ever.
    close(out_pipe[0]);
    out_pipe[0] = -1;
  }

  int wstatus = 0;
  pid_t waited;
  do {
    waited = waitpid(pid, &wstatus, 0);
  } while (waited < 0 && errno == EINTR);
  const int64_t ended = Now();
  EXPECT_EQ(waited, pid) << "waitpid: " << std::strerror(errno);
  // The program is gone by now, so a feeder stuck on a full pipe has been released by EPIPE and
  // the join ends.
  if (feed.joinable()) feed.join();
  if (started_ok && waited == pid) {
    if (WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) r.signal = WTERMSIG(wstatus);
    if (out >= 0) r.out = ReadWhole(out);
    // err is -1 when read_stderr took the stream; r.err and r.log are then left as they were.
    if (err >= 0) {
      r.err = ReadWhole(err);
      r.log = LogMessages(r.err, options.tz, started, ended);
    }
  }
  close_all();
  return r;
}

std::function<void()> LimitResource(int resource, uint64_t bytes) {
  // The values are captured by copy because the function runs later, in the child. Soft and hard
  // limit are equal, so an unprivileged program cannot raise its limit again.
  return [resource, bytes] {
    const rlimit limit = {bytes, bytes};
    setrlimit(static_cast<__rlimit_resource_t>(resource), &limit);
  };
}

int OpenFifoToWrite(const fs::path& path) {
  // This has to be called from a read callback of Run(), since running_program is set only during
  // one.
  EXPECT_NE(running_program, 0) << "no program runs";
  for (;;) {
    // Without a reader, a non-blocking open fails with ENXIO.
    const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      // From here on writes should wait for the program to read, not fail with EAGAIN when the
      // FIFO is full.
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      return fd;
    }
    if (errno != ENXIO) {
      // The program would wait for a writer for ever.
      ADD_FAILURE() << "open " << path << ": " << std::strerror(errno);
      // Killing the program lets Run()'s waitpid() return.
      if (running_program != 0) kill(running_program, SIGKILL);
      return -1;
    }
    // WNOWAIT leaves the exit status for Run() to collect. With WNOHANG, si_pid stays 0 while the
    // program runs and becomes its pid once it has ended.
    siginfo_t info = {};
    if (running_program == 0 ||
        waitid(P_PID, static_cast<id_t>(running_program), &info,
               WEXITED | WNOHANG | WNOWAIT) != 0 ||
        info.si_pid != 0) {
      ADD_FAILURE() << "the program ended without opening " << path;
      return -1;
    }
    usleep(1000);
  }
}

std::string FindInPath(const std::string& name) {
  // A name with a slash is taken as a path and not searched for.
  if (name.find('/') != std::string::npos) {
    return access(name.c_str(), X_OK) == 0 ? name : "";
  }
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    // An empty element stands for the current directory: "a::b" tries a, then ".", then b.
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

bool Installed(const std::string& tool) { return !FindInPath(tool).empty(); }

std::vector<std::string> PreloadEnv(const std::string& path) {
  // Through QEMU_SET_ENV the library is preloaded into the emulated program rather than into the
  // emulator itself.
  std::vector<std::string> env = {
      (EmulatorWords().empty() ? "LD_PRELOAD=" : "QEMU_SET_ENV=LD_PRELOAD=") + path};
  if (CONV_ASAN) {
    const char* options = std::getenv("ASAN_OPTIONS");
    // The current options are repeated here because Run() drops the inherited ASAN_OPTIONS when
    // the test supplies its own.
    env.push_back("ASAN_OPTIONS=" + std::string(options ? options : "") +
                  ":verify_asan_link_order=0");
  }
  return env;
}

std::optional<std::string> CannotRunUnprivileged(const std::string& binary) {
  // Run() drops privileges only when it is root, so for any other user there is nothing to try.
  if (geteuid() != 0) return std::nullopt;
  // The answer is kept per binary, so the trial child is forked once for each.
  static std::map<std::string, std::optional<std::string>> answers;
  if (auto it = answers.find(binary); it != answers.end()) return it->second;

  const std::vector<std::string> emulator = EmulatorWords();
  const std::string emulator_path = emulator.empty() ? "" : ExecPath(emulator[0]);
  const std::string temp_dir = ::testing::TempDir();
  const pid_t pid = fork();
  // A child makes the attempt because the test process could not regain root afterwards. Its exit
  // codes must match the cases of the switch below.
  if (pid == 0) {
    if (!DropPrivileges()) _exit(1);
    if (access(temp_dir.c_str(), X_OK) != 0) _exit(2);
    if (access(binary.c_str(), R_OK | X_OK) != 0) _exit(3);
    if (!emulator_path.empty() && access(emulator_path.c_str(), X_OK) != 0) _exit(4);
    _exit(0);
  }
  int wstatus = 0;
  const bool waited = pid > 0 && waitpid(pid, &wstatus, 0) == pid;
  std::optional<std::string> why;
  if (!waited || !WIFEXITED(wstatus)) {
    why = "cannot start a child to try";
  } else {
    switch (WEXITSTATUS(wstatus)) {
      case 0: break;
      case 1: why = "cannot switch to uid/gid 65534"; break;
      case 2: why = "uid 65534 cannot reach " + temp_dir; break;
      case 3: why = "uid 65534 cannot run " + binary; break;
      default: why = "uid 65534 cannot run " + emulator_path; break;
    }
  }
  answers[binary] = why;
  return why;
}

// A file that cannot be opened gives "", just as an empty one does.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const fs::path& path, std::string_view text, mode_t mode) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    EXPECT_TRUE(out.good()) << "cannot write " << path;
  }
  // chmod() sets the exact mode, which creation alone would not do because of the umask and for a
  // file that already existed.
  EXPECT_EQ(chmod(path.c_str(), mode), 0) << path;
}

void ProgramTest::SetUp() {
  // mkdtemp() replaces the X's in place, so base becomes the real name. dir_ is set only on
  // success, which TearDown() relies on.
  std::string base = ::testing::TempDir() + "program_test_XXXXXX";
  ASSERT_NE(mkdtemp(base.data()), nullptr) << base;
  dir_ = base;
  // mkdtemp() creates the directory with mode 0700; an unprivileged program must be able to enter
  // it.
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
}

void ProgramTest::TearDown() {
  if (dir_.empty()) return;
  // Directories the test made unreadable or unwritable are opened up first.
  std::error_code ec;
  chmod(dir_.c_str(), 0755);
  for (auto it = fs::recursive_directory_iterator(dir_, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // A directory is opened up before the iterator descends into it. Symbolic links are left out
    // because chmod() would change their targets.
    if (it->is_directory(ec) && !it->is_symlink(ec)) chmod(it->path().c_str(), 0755);
  }
  fs::remove_all(dir_, ec);
}

RunResult ProgramTest::Run(const std::string& binary,
                           const std::vector<std::string>& args,
                           RunOptions options) const {
  if (options.cwd.empty()) options.cwd = dir_.string();
  // Without the qualifier the name would mean this method itself.
  return conv::Run(binary, args, options);
}

RunResult ProgramTest::RunClient(const std::string& tool,
                                 const std::vector<std::string>& args) const {
  RunOptions o;
  o.native = true;
  o.env = {"LC_ALL=C.UTF-8"};
  // Run() passes on neither variable, and a client tool may need them to find its helpers and
  // settings.
  for (const char* keep : {"PATH", "HOME"}) {
    if (const char* v = std::getenv(keep)) o.env.push_back(std::string(keep) + "=" + v);
  }
  return Run(tool, args, o);
}

RunResult ProgramTest::RunPiped(const std::string& binary, const std::string& dump,
                                const std::vector<std::string>& args,
                                RunOptions options) const {
  options.input = ReadFile(dir_ / dump);  // dump relative to dir_, or absolute
  options.pipe_input = true;
  return Run(binary, args, std::move(options));
}

std::set<std::string> ProgramTest::Files() const {
  std::set<std::string> names;
  // Only the top level is listed; TakeSnapshot() goes into subdirectories too.
  for (const auto& e : fs::directory_iterator(dir_)) {
    names.insert(e.path().filename().string());
  }
  return names;
}

Snapshot ProgramTest::TakeSnapshot() const {
  Snapshot snap;
  for (auto it = fs::recursive_directory_iterator(dir_);
       it != fs::recursive_directory_iterator(); ++it) {
    struct stat st;
    // lstat() describes a symbolic link itself, not its target. An entry that has vanished
    // meanwhile is left out.
    if (lstat(it->path().c_str(), &st) != 0) continue;
    std::ostringstream desc;
    // The mode includes the file type, so a regular file with mode 0644 shows as 100644. Times
    // down to the nanosecond reveal a rewrite with the same content.
    desc << std::oct << st.st_mode << std::dec << ' ' << st.st_size << ' '
         << st.st_mtim.tv_sec << '.' << st.st_mtim.tv_nsec;
    if (S_ISREG(st.st_mode)) desc << ' ' << ReadFile(it->path());
    snap[it->path().lexically_relative(dir_).string()] = desc.str();
  }
  return snap;
}

::testing::AssertionResult SameMessages(const std::vector<std::string>& got,
                                        const std::vector<std::string>& want) {
  // The common part is compared first, so a differing message is reported in preference to a
  // differing count.
  for (size_t i = 0; i < std::min(got.size(), want.size()); ++i) {
    if (got[i] != want[i]) {
      return ::testing::AssertionFailure()
             << "message " << i << " is \"" << got[i] << "\", not \"" << want[i] << "\"";
    }
  }
  if (got.size() != want.size()) {
    return ::testing::AssertionFailure()
           << got.size() << " messages, not " << want.size() << "; the first other one: \""
           << (got.size() > want.size() ? got : want)[std::min(got.size(), want.size())]
           << "\"";
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult HasWarnings(const std::vector<std::string>& log,
                                       const WarningDump& dump, bool positions) {
  std::vector<std::string> lines, far, others;
  // Order counts within each kind of warning, but not how the kinds are interleaved. Without
  // positions, a position warning lands in others and makes the check fail.
  for (const std::string& m : log) {
    if (m.starts_with("Line not matched ")) {
      lines.push_back(m);
    } else if (positions && m.starts_with("Position out of range ")) {
      far.push_back(m);
    } else {
      others.push_back(m);
    }
  }
  if (auto r = SameMessages(lines, dump.line_warnings); !r) return r << " (line warnings)";
  // When positions is false, far is empty and the outcome of this comparison is ignored.
  if (auto r = SameMessages(far, dump.position_warnings); positions && !r) {
    return r << " (position warnings)";
  }
  if (!others.empty()) {
    return ::testing::AssertionFailure()
           << others.size() << " other messages, the first: \"" << others[0] << "\"";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace conv
