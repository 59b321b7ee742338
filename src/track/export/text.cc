/*
 * Text gathers in one block of memory: headroom, the text up to limit_, then kTextRoom bytes that
 * a writer may overrun into. Reaching the limit makes Commit() call Drain(), which passes the
 * piece to the sink and starts over or, without a sink, moves the text to a larger block.
 * SpillText is such a buffer with its own Spill() as the sink, so its text is the first size_
 * bytes of the file followed by what the buffer holds.
 */
#include "track/export/text.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "sys.h"

namespace conv {

ExportBuffer::ExportBuffer(Sink sink)
    : sink_(std::move(sink)),
      mem_(new char[kPieceHeadroom + kTrackPiece + kTextRoom]),
      buf_(mem_.get() + kPieceHeadroom),
      end_(buf_),
      limit_(buf_ + kTrackPiece) {}

ExportBuffer::ExportBuffer(size_t capacity)
    : mem_(new char[kPieceHeadroom + capacity + kTextRoom]),
      buf_(mem_.get() + kPieceHeadroom),
      end_(buf_),
      limit_(buf_ + capacity) {}

char* ExportBuffer::Grow(char* p) {
  const size_t size = static_cast<size_t>(p - buf_);
  // The text may run kTextRoom bytes past the limit, and doubling the larger of the two keeps it
  // within the new limit even from a capacity of 0: 4096 bytes held, 8192 of room.
  const size_t capacity = 2 * std::max(static_cast<size_t>(limit_ - buf_), kTextRoom);
  std::unique_ptr<char[]> bigger(new char[kPieceHeadroom + capacity + kTextRoom]);
  char* const buf = bigger.get() + kPieceHeadroom;
  std::memcpy(buf, buf_, size);
  mem_ = std::move(bigger);
  buf_ = buf;
  end_ = buf + size;
  limit_ = buf + capacity;
  return end_;
}

char* ExportBuffer::Drain(char* p) {
  if (!sink_) return Grow(p);
  // After a first error the sink is not called again, and the text is dropped so that writers can
  // run on.
  if (status_.ok() && p != buf_) {
    status_ = sink_(std::string_view(buf_, p - buf_));
  }
  end_ = buf_;
  return end_;
}

void ExportBuffer::Append(std::string_view text) {
  while (!text.empty()) {
    const size_t room = static_cast<size_t>(limit_ + kTextRoom - end_);
    const size_t n = std::min(room, text.size());
    std::memcpy(end_, text.data(), n);
    Commit(end_ + n);
    text.remove_prefix(n);
  }
}

bool ExportBuffer::AppendFromFile(int fd, uint64_t at, uint64_t n) {
  while (n > 0) {
    const size_t room = static_cast<size_t>(limit_ + kTextRoom - end_);
    const long r = PreadSome(
        fd, end_, static_cast<size_t>(std::min<uint64_t>(room, n)), at);
    if (r < 0) return false;
    if (r == 0) {
      errno = EIO;  // the file is shorter than what was written to it
      return false;
    }
    Commit(end_ + r);
    at += static_cast<uint64_t>(r);
    n -= static_cast<uint64_t>(r);
  }
  return true;
}

Status ExportBuffer::Flush() {
  // Drain() would double the memory here, as there is no sink.
  if (!sink_) return status_;
  Drain(end_);
  return status_;
}

SpillText::SpillText()
    : text_([this](std::string_view piece) { return Spill(piece); }) {}

SpillText::~SpillText() {
  if (fd_ >= 0) close(fd_);
}

Status SpillText::Spill(std::string_view piece) {
  if (fd_ < 0) {
    Status s = OpenTempFile(&fd_);
    if (!s.ok()) return s;
  }
  if (!PwriteAll(fd_, piece.data(), piece.size(), size_)) {
    return PathError("write temporary file in", TempDir(), errno);
  }
  size_ += piece.size();
  return Status::OK();
}

void SpillText::Clear() {
  text_.Discard();
  // The next piece is written over the file from offset 0; older bytes past size_ are not read.
  size_ = 0;
}

Status SpillText::CopyTo(BlockWriter* out) {
  if (!status().ok()) return status();
  if (size_ > 0) {
    // The text goes out through the buffer, which reads back the file with
    // the text in memory added to it.
    Status s = text_.Flush();
    if (!s.ok()) return s;
    static_assert(kPieceHeadroom >= kBlock);
    for (uint64_t at = 0; at < size_;) {
      // Read in without Commit(), so the buffer still counts as empty and the text is not kept
      // twice.
      const long r = PreadSome(fd_, text_.data(),
                               static_cast<size_t>(std::min<uint64_t>(kTrackPiece, size_ - at)), at);
      if (r <= 0) {
        if (r == 0) errno = EIO;  // the file is shorter than what was written to it
        return PathError("read temporary file in", TempDir(), errno);
      }
      out->Put(text_.data(), static_cast<size_t>(r));
      at += static_cast<uint64_t>(r);
    }
    return Status::OK();
  }
  out->Put(text_.data(), text_.held().size());
  return Status::OK();
}

Status SpillText::CopyTo(ExportBuffer* out) {
  if (!status().ok()) return status();
  // The file goes first: what was spilled is older than what is held.
  if (size_ > 0 && !out->AppendFromFile(fd_, 0, size_)) {
    return PathError("read temporary file in", TempDir(), errno);
  }
  out->Append(text_.held());
  return Status::OK();
}

}  // namespace conv
