// The listing writer: one line per 16-byte record of the byte stream, written
// to the listing file in whole blocks.

#ifndef CONV_LISTING_H_
#define CONV_LISTING_H_

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include <cctz/time_zone.h>

#include "byte_stream.h"
#include "status.h"

namespace conv {

// The listing file receives writes of exactly this many bytes, then one final
// write of the rest.
constexpr size_t kListingBlock = 256 * 4096;

// A buffered writer over the listing file. A write or flush that fails is
// kept as the writer's status ("write PATH: reason"); after it, nothing more
// is written.
class ListingWriter {
 public:
  ListingWriter(int fd, std::string_view path, size_t block = kListingBlock);

  // Copies n bytes into the buffer, writing each block that fills.
  void Append(const char* p, size_t n);

  // Room for a line in place: when room() >= n, the caller may write n bytes
  // at cursor() and then Advance(n).
  size_t room() const { return static_cast<size_t>(limit_ - cursor_); }
  char* cursor() { return cursor_; }
  void Advance(size_t n) { cursor_ += n; }

  // Writes what the buffer holds.
  Status Flush();

  const Status& status() const { return status_; }

 private:
  void WriteBuffer();

  int fd_;
  std::string path_;
  std::unique_ptr<char[]> buf_;
  char* cursor_;
  char* limit_;
  Status status_;
};

// Writes the listing of b to fd (named path in messages). Returns the first
// write error, or "unexpected EOF" when b ends inside a record; in that case
// the lines of all whole records before it have been written.
Status print(const ByteStream& b, int fd, std::string_view path,
             const cctz::time_zone& zone);

}  // namespace conv

#endif  // CONV_LISTING_H_
