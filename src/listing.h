// The listing writer: one line per 16-byte record of the byte stream, written
// to the listing file in whole blocks.

#ifndef CONV_LISTING_H_
#define CONV_LISTING_H_

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include <cctz/time_zone.h>

#include "byte_stream.h"
#include "status.h"

namespace conv {

// While converting, the listing file receives writes of whole multiples of
// this many bytes; the rest goes out in one final write.
constexpr size_t kListingBlock = 4096;

// Writes text to the listing file in order, in whole multiples of
// kListingBlock bytes, holding back the rest for the next call. A failed
// write is kept as the writer's status ("write PATH: reason"); after it,
// nothing more is written.
class ListingWriter {
 public:
  ListingWriter(int fd, std::string_view path);

  // Appends text[0, n). The kListingBlock bytes before text must be writable
  // scratch room: the held-back bytes are placed there so that text goes out
  // without being copied.
  void Put(char* text, size_t n);

  // Writes the held-back rest.
  Status Flush();

  const Status& status() const { return status_; }

 private:
  int fd_;
  std::string path_;
  char held_[kListingBlock];
  size_t held_size_ = 0;
  Status status_;
};

// Writes the listing of the byte stream made of parts, one after the other,
// to fd (named path in messages). Returns the first write error, or
// "unexpected EOF" when the stream ends inside a record, after the lines of
// all whole records before it have been written. Large listings are
// formatted on two threads; the text and the writes are the same.
Status print(std::span<const ByteStream> parts, int fd, std::string_view path,
             const cctz::time_zone& zone);

inline Status print(const ByteStream& b, int fd, std::string_view path,
                    const cctz::time_zone& zone) {
  return print(std::span<const ByteStream>(&b, 1), fd, path, zone);
}

}  // namespace conv

#endif  // CONV_LISTING_H_
