// Writing an output file in whole blocks: while a conversion runs, the file
// receives writes of whole multiples of kBlock bytes; the rest goes out in
// one final write.

#ifndef CONV_BLOCK_WRITER_H_
#define CONV_BLOCK_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "io.h"
#include "status.h"

namespace conv {

constexpr size_t kBlock = 4096;

// Text on its way to a BlockWriter. kBlock bytes of scratch room stand
// before the text, so that the writer can put its held-back bytes in front
// of it and write both without copying the text.
class TextBuffer {
 public:
  explicit TextBuffer(size_t capacity = 0)
      : owned_(new char[kBlock + capacity]), buf_(owned_.get()), capacity_(capacity) {}
  // A buffer in storage[0, size) (the scratch room included), which the
  // caller keeps; text that outgrows it moves to memory of its own.
  TextBuffer(char* storage, size_t size) : buf_(storage), capacity_(size - kBlock) {}
  TextBuffer(const TextBuffer&) = delete;
  TextBuffer& operator=(const TextBuffer&) = delete;

  // Makes room for at least n more bytes and returns the end of the text;
  // throws std::bad_alloc when it cannot.
  char* Reserve(size_t n);

  // Adds the bytes written at end() up to new_end to the text.
  void CommitTo(char* new_end) { size_ = static_cast<size_t>(new_end - data()); }

  void Append(std::string_view s);
  void Clear() { size_ = 0; }

  char* data() { return buf_ + kBlock; }
  const char* data() const { return buf_ + kBlock; }
  char* end() { return data() + size_; }
  size_t size() const { return size_; }

 private:
  std::unique_ptr<char[]> owned_;
  char* buf_;
  size_t size_ = 0;
  size_t capacity_;  // after the scratch room
};

// Writes text to a file in order, in whole multiples of kBlock bytes, holding
// back the rest for the next call. The first failed write is kept as the
// writer's status ("write PATH: reason"); after it, nothing more is written.
// Not thread-safe: one thread at a time.
class BlockWriter {
 public:
  BlockWriter(WriteFn write, std::string_view path);

  // Appends text[0, n). The kBlock bytes before text must be writable
  // scratch room.
  void Put(char* text, size_t n);
  void Put(TextBuffer* text) { Put(text->data(), text->size()); }

  // Appends a short text that has no room before it (a tag, say), copying
  // it.
  void Append(std::string_view text);

  // Writes the held-back rest; returns the status.
  Status Flush();

  const Status& status() const { return status_; }

  // Bytes handed to the write seam so far.
  uint64_t written() const { return written_; }

 private:
  bool Write(const char* p, size_t n);

  WriteFn write_;
  std::string path_;
  char held_[kBlock];
  size_t held_size_ = 0;
  uint64_t written_ = 0;
  Status status_;
};

}  // namespace conv

#endif  // CONV_BLOCK_WRITER_H_
