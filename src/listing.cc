#include "listing.h"

#include <errno.h>

#include <algorithm>
#include <cstring>

#include "record.h"
#include "sys.h"

namespace conv {

ListingWriter::ListingWriter(int fd, std::string_view path, size_t block)
    : fd_(fd), path_(path), buf_(new char[block]) {
  cursor_ = buf_.get();
  limit_ = cursor_ + block;
}

void ListingWriter::WriteBuffer() {
  if (!status_.ok()) return;
  const size_t n = static_cast<size_t>(cursor_ - buf_.get());
  if (n > 0 && !WriteAll(fd_, buf_.get(), n)) {
    status_ = PathError("write", path_, errno);
  }
  cursor_ = buf_.get();
}

void ListingWriter::Append(const char* p, size_t n) {
  while (n > 0 && status_.ok()) {
    if (cursor_ == limit_) WriteBuffer();
    const size_t take = n < room() ? n : room();
    std::memcpy(cursor_, p, take);
    cursor_ += take;
    p += take;
    n -= take;
  }
}

Status ListingWriter::Flush() {
  WriteBuffer();
  return status_;
}

Status print(const ByteStream& b, int fd, std::string_view path,
             const cctz::time_zone& zone) {
  ListingWriter bw(fd, path);
  LineFormatter formatter(zone);
  data d;
  const uint8_t* p = b.data();
  const uint8_t* const whole_end = p + b.size() / kRecordSize * kRecordSize;
  while (p != whole_end && bw.status().ok()) {
    // As many records as surely fit in the buffer, without a check each.
    size_t n = std::min(bw.room() / kFormatRoom,
                        static_cast<size_t>(whole_end - p) / kRecordSize);
    if (n > 0) {
      char* const start = bw.cursor();
      char* cursor = start;
      for (; n > 0; --n, p += kRecordSize) {
        Decode(p, &d);
        cursor = formatter.Format(d, cursor);
      }
      bw.Advance(static_cast<size_t>(cursor - start));
    } else {
      // Near the end of the buffer: format aside and let the writer split it.
      char line[kFormatRoom];
      Decode(p, &d);
      bw.Append(line, static_cast<size_t>(formatter.Format(d, line) - line));
      p += kRecordSize;
    }
  }
  Status s = bw.Flush();
  if (!s.ok()) return s;
  if (b.size() % kRecordSize != 0) return Status::Error("unexpected EOF");
  return s;
}

}  // namespace conv
