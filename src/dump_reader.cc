#include "dump_reader.h"

#include <errno.h>
#include <string.h>

#include <algorithm>
#include <cstring>

#include "sys.h"

namespace conv {

namespace {

// The end of the last whole piece of text[0, n), which starts at a piece
// and may go on: after the last line feed, a line of kPieceSize bytes or
// more still holds whole pieces.
size_t LastPieceEnd(const char* text, size_t n) {
  const char* lf = static_cast<const char*>(memrchr(text, '\n', n));
  size_t pos = lf == nullptr ? 0 : static_cast<size_t>(lf - text) + 1;
  while (n - pos >= kPieceSize) {
    pos += text[pos + kPieceSize - 1] == '\r' ? kPieceSize - 1 : kPieceSize;
  }
  return pos;
}

}  // namespace

DumpReader::DumpReader(ReadFn read, std::string_view path, size_t read_block)
    : read_(std::move(read)),
      path_(path),
      read_block_(std::max(read_block, kPieceSize)),
      carry_(new char[kPieceSize]) {}

DumpReader::~DumpReader() = default;

size_t DumpReader::Next(char* buf) {
  if (done_) return 0;
  size_t n = carry_size_;
  if (n > 0) std::memcpy(buf, carry_.get(), n);
  carry_size_ = 0;
  for (;;) {
    if (at_end_) {
      // The rest, whatever it holds, then the end.
      if (n == 0) done_ = true;
      return n;
    }
    const long r = read_(buf + n, max_part() - n);
    if (r <= 0) {
      if (r < 0) error_ = PathError("read", path_, errno);
      at_end_ = true;
      continue;
    }
    n += static_cast<size_t>(r);
    // A full buffer always holds a whole piece; short of that, read on.
    const size_t cut = LastPieceEnd(buf, n);
    if (cut > 0) {
      carry_size_ = n - cut;
      std::memcpy(carry_.get(), buf + cut, carry_size_);
      return cut;
    }
  }
}

}  // namespace conv
