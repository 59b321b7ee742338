// Cutting the dump text into lines, as a line reader with a 4096-byte buffer
// hands them on:
//  - a line ends at a line feed, which is removed together with one carriage
//    return directly before it;
//  - a line whose line feed is not among its first 4096 bytes comes in
//    pieces of 4096 bytes, or 4095 when the 4096th byte is a carriage return
//    (which then begins the next piece); the rest up to the line feed is the
//    last piece. That rest is empty when the line ending directly follows a
//    whole piece: a line of exactly 4096 bytes, or of 4095 ending in CR LF,
//    gives a second, empty piece;
//  - the last line needs no line feed; an empty input has no lines.
// Every piece is treated as a line of its own.

#ifndef CONV_LINE_PIECES_H_
#define CONV_LINE_PIECES_H_

#include <cstddef>
#include <cstring>
#include <string_view>

namespace conv {

constexpr size_t kPieceSize = 4096;

// Finds the first piece of data[0, n): sets *piece to it and returns the
// number of bytes it takes up (its line ending included). Returns 0 when
// data holds no whole piece: n is 0, or, unless at_end, the text is shorter
// than kPieceSize and holds no line feed, so more input could lengthen it.
inline size_t NextPiece(const char* data, size_t n, bool at_end,
                        std::string_view* piece) {
  const size_t window = n < kPieceSize ? n : kPieceSize;
  const char* lf = static_cast<const char*>(std::memchr(data, '\n', window));
  if (lf != nullptr) {
    size_t len = static_cast<size_t>(lf - data);
    const size_t used = len + 1;
    if (len > 0 && data[len - 1] == '\r') --len;
    *piece = std::string_view(data, len);
    return used;
  }
  if (window == kPieceSize) {
    const size_t len = data[kPieceSize - 1] == '\r' ? kPieceSize - 1 : kPieceSize;
    *piece = std::string_view(data, len);
    return len;
  }
  if (at_end && n > 0) {
    *piece = std::string_view(data, n);
    return n;
  }
  return 0;
}

// Hands each piece of data[0, n) to on_piece(const char* p, size_t len) and
// returns the number of bytes consumed; at most kPieceSize - 1 bytes are
// left over unless at_end, which hands on everything.
template <typename OnPiece>
size_t SplitPieces(const char* data, size_t n, bool at_end, OnPiece&& on_piece) {
  size_t pos = 0;
  std::string_view piece;
  while (const size_t used = NextPiece(data + pos, n - pos, at_end, &piece)) {
    pos += used;
    on_piece(piece.data(), piece.size());
  }
  return pos;
}

}  // namespace conv

#endif  // CONV_LINE_PIECES_H_
