// ByteStream: the bytes extracted from the dump. The dump reader appends at
// the end; the records are read from the front, 16 bytes at a time.
//
// The storage is one anonymous mapping that grows in place (mremap), so a
// stream sized up front from the dump's length is never copied, and a stream
// of unknown length grows without copying either. Pages are touched only as
// bytes are written. A stream that cannot grow throws std::bad_alloc.

#ifndef CONV_BYTE_STREAM_H_
#define CONV_BYTE_STREAM_H_

#include <cstddef>
#include <cstdint>

namespace conv {

class ByteStream {
 public:
  ByteStream() = default;
  // A stream in storage[0, capacity), which the caller keeps; it cannot
  // grow beyond it (Reserve() then throws std::bad_alloc).
  ByteStream(uint8_t* storage, size_t capacity)
      : data_(storage), capacity_(capacity), owned_(false) {}
  ~ByteStream();
  ByteStream(ByteStream&& other) noexcept;
  ByteStream& operator=(ByteStream&& other) noexcept;
  ByteStream(const ByteStream&) = delete;
  ByteStream& operator=(const ByteStream&) = delete;

  // Makes room for at least n more bytes after the end; throws
  // std::bad_alloc when it cannot.
  void Reserve(size_t n);

  // Where the next byte goes; Reserve() first. Commit(n) adds n bytes written
  // there to the stream.
  uint8_t* end() { return data_ + size_; }
  void Commit(size_t n) { size_ += n; }

  // Appends n bytes (reserving room for them).
  void Append(const void* p, size_t n);

  void Clear() { size_ = 0; }

  const uint8_t* data() const { return data_; }
  uint8_t* mutable_data() { return data_; }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }

 private:
  // Reserve(), returning false instead of throwing.
  bool TryReserve(size_t n);

  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
  bool owned_ = true;  // data_ is a mapping of the stream's own
};

}  // namespace conv

#endif  // CONV_BYTE_STREAM_H_
