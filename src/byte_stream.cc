/*
 * Keeps a growing run of bytes in an anonymous mapping, or in storage lent by the caller, which is
 * neither grown nor unmapped. Growth goes through TryReserve(), and owned_ decides who frees the
 * memory.
 */
#include "byte_stream.h"

#include <sys/mman.h>

#include <cstring>
#include <new>
#include <utility>

namespace conv {

namespace {

constexpr size_t kPage = 4096;
constexpr size_t kHugePage = 2u << 20;

// Streams this large live in large pages: one first touch per 2 MiB instead
// of per 4 KiB. Small ones keep small pages, which cost nothing up front.
constexpr size_t kLargeStream = 16u << 20;

// unit must be a power of two for the mask to work: 5000 with 4096 gives 8192.
size_t RoundUp(size_t n, size_t unit) { return (n + unit - 1) & ~(unit - 1); }

}  // namespace

ByteStream::~ByteStream() {
  if (owned_ && data_ != nullptr) munmap(data_, capacity_);
}

ByteStream::ByteStream(ByteStream&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      owned_(std::exchange(other.owned_, true)) {}

ByteStream& ByteStream::operator=(ByteStream&& other) noexcept {
  if (this != &other) {
    if (owned_ && data_ != nullptr) munmap(data_, capacity_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    owned_ = std::exchange(other.owned_, true);
  }
  return *this;
}

bool ByteStream::TryReserve(size_t n) {
  if (capacity_ - size_ >= n) return true;
  if (!owned_) return false;
  // Keeps the sum below, and its rounding, from wrapping around.
  if (n > SIZE_MAX / 4 - size_) return false;
  size_t want = size_ + n;
  if (want < 2 * capacity_) want = 2 * capacity_;
  const bool large = want >= kLargeStream;
  want = RoundUp(want, large ? kHugePage : kPage);
  void* p;
  if (data_ == nullptr) {
    p = mmap(nullptr, want, PROT_READ | PROT_WRITE,
             MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  } else {
    // Keeps the contents but may move them, so earlier pointers into the stream no longer hold. On
    // failure the old mapping stays as it was.
    p = mremap(data_, capacity_, want, MREMAP_MAYMOVE);
  }
  if (p == MAP_FAILED) return false;
  if (large) madvise(p, want, MADV_HUGEPAGE);
  data_ = static_cast<uint8_t*>(p);
  capacity_ = want;
  return true;
}

void ByteStream::Reserve(size_t n) {
  if (!TryReserve(n)) throw std::bad_alloc();
}

void ByteStream::Append(const void* p, size_t n) {
  Reserve(n);
  // An empty stream has a null data_, which memcpy must not be given even for zero bytes.
  if (n > 0) std::memcpy(end(), p, n);
  Commit(n);
}

}  // namespace conv
