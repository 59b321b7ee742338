// Buffers for export text: ExportBuffer collects text and hands it on in large
// pieces, or keeps it all in memory (a page made whole before it goes out);
// SpillText keeps text aside, in memory while it is small and in an
// unlinked temporary file beyond that, to be copied into an output later.
//
// Writers format straight into the buffer:
//
//   char* p = buf.cursor();
//   for (...) {
//     p = Write(p);                            // at most kTextRoom bytes
//     if (p >= buf.limit()) p = buf.Drain(p);
//   }
//   buf.Commit(p);

#ifndef CONV_TRACK_EXPORT_TEXT_H_
#define CONV_TRACK_EXPORT_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "block_writer.h"
#include "status.h"

namespace conv {

// Pieces handed on are at least this long, except the last.
constexpr size_t kTrackPiece = 512 * 1024;

// Room guaranteed at cursor() for one step of writing.
constexpr size_t kTextRoom = 4096;

// Bytes before every piece that an ExportBuffer hands on which belong to the
// buffer and are free: the sink may use them as scratch (a block writer can
// put held-back bytes there instead of copying the piece).
constexpr size_t kPieceHeadroom = 4096;

class ExportBuffer {
 public:
  using Sink = std::function<Status(std::string_view)>;

  explicit ExportBuffer(Sink sink);
  // A buffer that keeps all its text, growing from room for capacity
  // bytes; it hands nothing on.
  explicit ExportBuffer(size_t capacity);
  ExportBuffer(const ExportBuffer&) = delete;
  ExportBuffer& operator=(const ExportBuffer&) = delete;

  // Where the next text goes; kTextRoom bytes, and more until limit(), are
  // free there.
  char* cursor() const { return end_; }
  // Once text reaches the limit, a piece is due: call Drain().
  const char* limit() const { return limit_; }

  // Takes the text written up to p (p in [cursor(), limit() + kTextRoom]).
  void Commit(char* p) {
    end_ = p;
    if (end_ >= limit_) end_ = Drain(end_);
  }

  // Takes the text up to p, hands it all on (or, keeping it all, makes
  // room for more) and returns the new cursor.
  char* Drain(char* p);

  // Appends text of any length.
  void Append(std::string_view text);

  // Appends up to n bytes read from fd at offset at; false (errno set) when
  // the read fails, with the bytes read so far kept.
  bool AppendFromFile(int fd, uint64_t at, uint64_t n);

  // Hands on the text still held (keeping it all: nothing to do).
  Status Flush();

  // Drops the text still held.
  void Discard() { end_ = buf_; }

  // The bytes held, not yet handed on.
  std::string_view held() const {
    return std::string_view(buf_, end_ - buf_);
  }
  // The same, with kPieceHeadroom free bytes before it.
  char* data() { return buf_; }

  // The first error of the sink; once there is one, text is dropped.
  const Status& status() const { return status_; }

 private:
  // Doubles the room of a buffer that keeps all its text.
  char* Grow(char* p);

  Sink sink_;  // none when it keeps all its text
  std::unique_ptr<char[]> mem_;  // kPieceHeadroom bytes, then the text
  char* buf_;
  char* end_;
  char* limit_;
  Status status_;
};

class SpillText {
 public:
  SpillText();
  ~SpillText();
  SpillText(const SpillText&) = delete;
  SpillText& operator=(const SpillText&) = delete;

  // Where the text goes.
  ExportBuffer& text() { return text_; }

  // Appends all the text kept so far to out. The text remains kept.
  Status CopyTo(ExportBuffer* out);
  // The same, straight into a block writer; the text in memory may move to
  // the temporary file first.
  Status CopyTo(BlockWriter* out);

  // Whether no text is kept.
  bool empty() const { return size_ == 0 && text_.held().empty(); }

  // Drops the text kept, to keep more in its place. The temporary file stays
  // open (and as large as it grew) for the next text; an error stays.
  void Clear();

  // The first error writing or reading the temporary file.
  const Status& status() const { return text_.status(); }

 private:
  Status Spill(std::string_view piece);

  int fd_ = -1;
  uint64_t size_ = 0;  // bytes of the text in the file, from its start
  ExportBuffer text_;
};

}  // namespace conv

#endif  // CONV_TRACK_EXPORT_TEXT_H_
