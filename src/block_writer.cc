/*
 * Gathers text in memory and sends it to a write function in whole blocks. Put() uses the scratch
 * room that TextBuffer keeps before its text, while Append() goes through held_. Between calls
 * held_ has less than one block, and the first failure in status_ stops all later writes.
 */
#include "block_writer.h"

#include <errno.h>

#include <algorithm>
#include <cstring>

#include "sys.h"

namespace conv {

char* TextBuffer::Reserve(size_t n) {
  if (capacity_ - size_ < n) {
    size_t want = size_ + n;
    if (want < 2 * capacity_) want = 2 * capacity_;
    std::unique_ptr<char[]> bigger(new char[kBlock + want]);
    if (size_ > 0) std::memcpy(bigger.get() + kBlock, data(), size_);
    // Frees a buffer owned before, so the copy has to come first; pointers from earlier calls to
    // Reserve() or end() no longer hold.
    owned_ = std::move(bigger);
    buf_ = owned_.get();
    capacity_ = want;
  }
  return end();
}

void TextBuffer::Append(std::string_view s) {
  std::memcpy(Reserve(s.size()), s.data(), s.size());
  size_ += s.size();
}

BlockWriter::BlockWriter(WriteFn write, std::string_view path)
    : write_(std::move(write)), path_(path) {}

namespace {

// Writes go out at most this large: on Linux, larger writes into the page
// cache cost more system time per byte, several times more at 1 MiB.
constexpr size_t kMaxWrite = 128 << 10;
static_assert(kMaxWrite % kBlock == 0);

}  // namespace

bool BlockWriter::Write(const char* p, size_t n) {
  while (n > 0) {
    const size_t chunk = n < kMaxWrite ? n : kMaxWrite;
    written_ += chunk;
    if (!write_(p, chunk)) {
      // Relies on write_ leaving its reason in errno when it returns false.
      status_ = PathError("write", path_, errno);
      return false;
    }
    p += chunk;
    n -= chunk;
  }
  return true;
}

void BlockWriter::Put(char* text, size_t n) {
  if (!status_.ok()) return;
  const size_t total = held_size_ + n;
  if (total < kBlock) {
    std::memcpy(held_ + held_size_, text, n);
    held_size_ = total;
    return;
  }
  // held_size_ is below kBlock, so the held bytes fit in the scratch room. With 1000 held and 8000
  // new bytes, 8192 go out from start and 808 are held.
  char* const start = text - held_size_;
  std::memcpy(start, held_, held_size_);
  const size_t whole = total / kBlock * kBlock;
  if (!Write(start, whole)) return;
  held_size_ = total - whole;
  std::memcpy(held_, start + whole, held_size_);
}

void BlockWriter::Append(std::string_view text) {
  while (status_.ok() && !text.empty()) {
    const size_t n = std::min(kBlock - held_size_, text.size());
    std::memcpy(held_ + held_size_, text.data(), n);
    held_size_ += n;
    text.remove_prefix(n);
    if (held_size_ == kBlock) {
      if (!Write(held_, kBlock)) return;
      held_size_ = 0;
    }
  }
}

Status BlockWriter::Flush() {
  if (status_.ok() && held_size_ > 0) {
    Write(held_, held_size_);
    held_size_ = 0;
  }
  return status_;
}

}  // namespace conv
