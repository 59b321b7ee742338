// Thin wrappers over the system calls that the converter makes on its files.
// Each failure comes back as a Status whose text is "VERB PATH: reason", the
// reason being the system's description of errno with a lower-case first
// letter ("read in.dump: is a directory").

#ifndef CONV_SYS_H_
#define CONV_SYS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "io.h"
#include "status.h"

namespace conv {

// The system's description of errno value err, first letter in lower case.
std::string ErrorReason(int err);

// "VERB PATH: reason" for errno value err.
Status PathError(std::string_view verb, std::string_view path, int err);

// Reads up to n bytes, retrying on EINTR; returns the count read (0 at the
// end of the file) or -1 with errno set.
long ReadSome(int fd, void* buf, size_t n);

// The same from offset at, leaving the file position alone.
long PreadSome(int fd, void* buf, size_t n, uint64_t at);

// Writes all n bytes, retrying on EINTR and short writes. Returns false with
// errno set on failure.
bool WriteAll(int fd, const void* buf, size_t n);

// The same at offset at, leaving the file position alone.
bool PwriteAll(int fd, const void* buf, size_t n, uint64_t at);

// Asks for a pipe buffer of at least n bytes on fd when it is a pipe, so
// that its writer and reader take turns less often; a pipe that is already
// as large, or a system that says no, is left as it is.
void WidenPipe(int fd, int n);

// The directory for temporary files: $TMPDIR when set and not empty, else
// /tmp.
std::string TempDir();

// Opens an unlinked temporary file in TempDir(), read-write: O_TMPFILE, or
// where the file system lacks it, a named file DIR/conv-XXXXXX removed at
// once. Fails with "create temporary file in DIR: reason", or with "remove
// temporary file DIR/conv-XXXXXX: reason" when the named file cannot be
// removed (it stays, empty); *fd is -1 then.
Status OpenTempFile(int* fd);

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that
// no file the program opens later takes the place of standard error (and
// receives its messages). Call first thing, before anything is opened.
void OpenStandardDescriptors();

// Ignores SIGPIPE and SIGXFSZ: writing to a pipe that nobody reads, or past
// the file size limit, then fails with an error to report (EPIPE, EFBIG)
// instead of ending the process without a word.
void IgnoreWriteSignals();

}  // namespace conv

#endif  // CONV_SYS_H_
