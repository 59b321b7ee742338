// Cutting the dump text into lines, as a line reader with a 4096-byte buffer
// hands them on:
//  - a line ends at a line feed, which is removed together with one carriage
//    return directly before it;
//  - a line longer than 4096 bytes comes in pieces of 4096 bytes, or 4095
//    when the 4096th byte is a carriage return (which then begins the next
//    piece); the rest up to the line feed is the last piece, possibly empty;
//  - the last line needs no line feed; an empty input has no lines.
// Every piece is treated as a line of its own.

#ifndef CONV_LINE_PIECES_H_
#define CONV_LINE_PIECES_H_

#include <cstddef>
#include <cstring>

namespace conv {

constexpr size_t kPieceSize = 4096;

// Hands each piece of data[0, n) to on_piece(const char* p, size_t len) and
// returns the number of bytes consumed. Unless at_end, it stops before a
// piece that more input could still lengthen (fewer than kPieceSize bytes and
// no line feed), so at most kPieceSize - 1 bytes are left over; at_end hands
// on everything.
template <typename OnPiece>
size_t SplitPieces(const char* data, size_t n, bool at_end, OnPiece&& on_piece) {
  size_t pos = 0;
  while (pos < n) {
    const char* start = data + pos;
    const size_t avail = n - pos;
    const size_t window = avail < kPieceSize ? avail : kPieceSize;
    const char* lf = static_cast<const char*>(std::memchr(start, '\n', window));
    size_t len;
    if (lf != nullptr) {
      len = static_cast<size_t>(lf - start);
      pos += len + 1;
      if (len > 0 && start[len - 1] == '\r') --len;
    } else if (window == kPieceSize) {
      len = start[kPieceSize - 1] == '\r' ? kPieceSize - 1 : kPieceSize;
      pos += len;
    } else if (at_end) {
      len = avail;
      pos = n;
    } else {
      break;
    }
    on_piece(start, len);
  }
  return pos;
}

}  // namespace conv

#endif  // CONV_LINE_PIECES_H_
