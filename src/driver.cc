#include "driver.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "byte_stream.h"
#include "dump_reader.h"
#include "listing.h"
#include "log.h"
#include "sys.h"

namespace conv {

namespace {

// Closes a descriptor when it goes out of scope; Close() reports the error.
class File {
 public:
  explicit File(int fd) : fd_(fd) {}
  ~File() {
    if (fd_ >= 0) ::close(fd_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  int fd() const { return fd_; }

  // Closes now; returns errno on failure, 0 on success.
  int Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

}  // namespace

Status Convert(const std::string& inputFileName,
               const std::string& outputFileName, const cctz::time_zone& zone) {
  File in(::open(inputFileName.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.fd() < 0) return PathError("open", inputFileName, errno);

  // Open without truncating first: a listing that is the dump itself must be
  // found before it is emptied.
  File out(::open(outputFileName.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
  if (out.fd() < 0) return PathError("open", outputFileName, errno);
  struct stat in_st, out_st;
  if (fstat(in.fd(), &in_st) != 0) return PathError("open", inputFileName, errno);
  if (fstat(out.fd(), &out_st) != 0) {
    return PathError("open", outputFileName, errno);
  }
  if (in_st.st_dev == out_st.st_dev && in_st.st_ino == out_st.st_ino) {
    return Status::Error("open " + outputFileName +
                         ": listing file is the dump file");
  }
  // Truncate only what has something to lose: on some file systems the
  // truncation of a file makes its close wait for the new data to be
  // written out.
  if (S_ISREG(out_st.st_mode) && out_st.st_size > 0 &&
      ftruncate(out.fd(), 0) != 0) {
    return PathError("open", outputFileName, errno);
  }

  std::vector<ByteStream> stream;
  LogWarnings warnings;
  Status s = ParseFile(in.fd(), inputFileName, &stream, &warnings);
  FlushLog();
  if (!s.ok()) return s;

  s = print(stream, out.fd(), outputFileName, zone);
  if (!s.ok()) return s;
  if (const int err = out.Close(); err != 0) {
    return PathError("close", outputFileName, err);
  }
  return Status::OK();
}

}  // namespace conv
