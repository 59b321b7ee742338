/*
 * Gathers export text in a fixed buffer and hands it on in pieces through a sink. SpillText is
 * built on the same buffer with a sink that writes to a temporary file, and CopyTo() later replays
 * the file and the text still held into another buffer. After a sink error, Drain() drops text
 * instead of handing it on.
 */
#include "track/text.h"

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

// p is the end of the text, which may lie past end_ when the caller wrote through the cursor. The
// buffer is emptied even after an error, so callers can go on writing at the returned start.
char* ExportBuffer::Drain(char* p) {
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
    // Commit() must leave room after end_: with none, n would be 0 and the loop would not end.
    Commit(end_ + n);
    text.remove_prefix(n);
  }
}

// True means only that the file was read; an error of the sink stays in status_.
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
  Drain(end_);
  return status_;
}

// The sink captures this, so the object must stay at the address where it was built.
SpillText::SpillText()
    : text_([this](std::string_view piece) { return Spill(piece); }) {}

SpillText::~SpillText() {
  if (fd_ >= 0) close(fd_);
}

Status SpillText::Spill(std::string_view piece) {
  // The file is opened by the first piece that spills; shorter text stays in memory.
  if (fd_ < 0) {
    Status s = OpenTempFile(&fd_);
    if (!s.ok()) return s;
  }
  if (!PwriteAll(fd_, piece.data(), piece.size(), size_)) {
    return PathError("write temporary file in", TempDir(), errno);
  }
  // size_ is both the next write offset and the length that CopyTo() reads, so it moves only after
  // a complete write.
  size_ += piece.size();
  return Status::OK();
}

// The file stays open and is overwritten from offset 0; old bytes past size_ are not read.
void SpillText::Clear() {
  text_.Discard();
  size_ = 0;
}

Status SpillText::CopyTo(ExportBuffer* out) {
  if (!status().ok()) return status();
  if (size_ > 0 && !out->AppendFromFile(fd_, 0, size_)) {
    return PathError("read temporary file in", TempDir(), errno);
  }
  // The held text is newer than anything in the file, so it goes last.
  out->Append(text_.held());
  return Status::OK();
}

}  // namespace conv
