#include "driver.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <memory>
#include <new>
#include <optional>
#include <thread>

#include "block_writer.h"
#include "conversion.h"
#include "dump_reader.h"
#include "engine.h"
#include "log.h"
#include "pipeline.h"
#include "startup.h"
#include "sys.h"

namespace conv {

namespace {

// Closes a descriptor when it goes out of scope; Close() reports the error.
class File {
 public:
  File() = default;
  explicit File(int fd) : fd_(fd) {}
  ~File() {
    if (fd_ >= 0) ::close(fd_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  int fd() const { return fd_; }
  void Reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

  // Closes now; returns errno on failure, 0 on success.
  int Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? 0 : errno;
  }

 private:
  int fd_ = -1;
};

bool IsDevNull(const struct stat& st) {
  return S_ISCHR(st.st_mode) && st.st_rdev == makedev(1, 3);
}

// Reads fd, first writing out the warnings collected so far, so that they
// appear while a slow input (a pipe, a terminal) keeps the reader waiting.
ReadFn ReadShowingWarnings(int fd) {
  return [fd](char* buf, size_t n) {
    FlushLog();
    return ReadSome(fd, buf, n);
  };
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens the dump, then the output: created, or emptied when it holds
// something, and never the dump itself.
Status OpenFiles(const std::string& inputFileName,
                 const std::string& outputFileName, File* in,
                 struct stat* in_st, File* out, struct stat* out_st) {
  in->Reset(::open(inputFileName.c_str(), O_RDONLY | O_CLOEXEC));
  if (in->fd() < 0) return PathError("open", inputFileName, errno);
  if (fstat(in->fd(), in_st) != 0) return PathError("open", inputFileName, errno);
  // A directory opens but cannot be read: say so before the output is
  // created or emptied.
  if (S_ISDIR(in_st->st_mode)) return PathError("read", inputFileName, EISDIR);

  // Only a regular dump holds data that its output could overwrite. An
  // output path that names it is refused before the output is opened, so
  // that the message is the same when it could not be opened for writing
  // anyway; and again once it is open, in case the path changed.
  const bool regular_dump = S_ISREG(in_st->st_mode);
  auto same_file = [&] {
    return Status::Error("open " + outputFileName + ": listing file is the dump file");
  };
  if (regular_dump && stat(outputFileName.c_str(), out_st) == 0 &&
      SameFile(*in_st, *out_st)) {
    return same_file();
  }
  // Opened without truncating: the check above must come first.
  out->Reset(::open(outputFileName.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
  if (out->fd() < 0) return PathError("open", outputFileName, errno);
  if (fstat(out->fd(), out_st) != 0) return PathError("open", outputFileName, errno);
  if (regular_dump && SameFile(*in_st, *out_st)) return same_file();
  // Truncate only what has something to lose: on some file systems the
  // truncation of a file makes its close wait for the new data to be
  // written out.
  if (S_ISREG(out_st->st_mode) && out_st->st_size > 0 &&
      ftruncate(out->fd(), 0) != 0) {
    return PathError("open", outputFileName, errno);
  }
  return Status::OK();
}

}  // namespace

Status Convert(const std::string& inputFileName,
               const std::string& outputFileName, const Formats& formats,
               const Seams& seams) {
  File in, out;
  struct stat in_st, out_st;
  if (Status s = OpenFiles(inputFileName, outputFileName, &in, &in_st, &out, &out_st);
      !s.ok()) {
    return s;
  }
  const bool regular_dump = S_ISREG(in_st.st_mode);
  const bool regular_listing = S_ISREG(out_st.st_mode);
  // A regular listing is emptied also when memory runs out where nothing
  // here can catch it (startup.h).
  const OutputToEmpty empty_on_death(regular_listing ? out.fd() : -1);
  const uint64_t dump_size = regular_dump ? static_cast<uint64_t>(in_st.st_size) : 0;
  const bool two_cores = dump_size >= kTwoCoreThreshold &&
                         std::thread::hardware_concurrency() >= 2;

  // The conversion. What fails in it voids the output (a read error, the
  // format's own error, memory running out), or leaves it cut short (a
  // failed write).
  Status voided, write_error;
  bool partial = false;
  uint64_t written = 0;
  try {
    ReadFn read = two_cores ? ReadFrom(in.fd()) : ReadShowingWarnings(in.fd());
    WriteFn write = WriteTo(out.fd());
    if (seams.read) read = seams.read(std::move(read));
    if (seams.write) write = seams.write(std::move(write));
    DumpReader dump(std::move(read), inputFileName);
    LogWarnings warnings;
    BlockWriter output(std::move(write), outputFileName);
    const std::unique_ptr<FormatWriter> format = formats(&output);
    Conversion c;
    c.dump = &dump;
    c.warnings = &warnings;
    c.format = format.get();
    c.output = &output;
    // What reaches a pipe or a terminal cannot be taken back.
    c.hold = !regular_listing && !IsDevNull(out_st);
    // The whole listing goes out at the end: in turns of 1 MiB (the most
    // a process may ask for by default) rather than 64 KiB.
    if (S_ISFIFO(out_st.st_mode)) WidenPipe(out.fd(), 1 << 20);
    const Outcome o = two_cores ? ConvertOnTwoCores(c) : ConvertPlain(c);
    voided = !o.read.ok() ? o.read : !o.held.ok() ? o.held : o.format;
    partial = o.partial;
    write_error = output.status();
    written = output.written();
  } catch (const std::bad_alloc&) {
    voided = Status::Error("out of memory");
    written = 1;  // whatever was written goes
  }
  FlushLog();

  if (!voided.ok()) {
    if (regular_listing && written > 0 && ftruncate(out.fd(), 0) != 0) {
      // The error stands; the output may keep some of its text.
    }
    return voided;
  }
  if (!write_error.ok()) return write_error;
  if (partial) return Status::Error("unexpected EOF");
  if (const int err = out.Close(); err != 0) {
    return PathError("close", outputFileName, err);
  }
  return Status::OK();
}

}  // namespace conv
