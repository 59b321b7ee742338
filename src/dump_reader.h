// The dump reader: reads the text of a hex dump through a read seam and hands
// it out in parts that end between two pieces (line_pieces.h), so that the
// parts can be parsed (line_parser.h) one after the other or at once, on
// different threads, and give the same lines.
//
// Memory: running out throws std::bad_alloc.

#ifndef CONV_DUMP_READER_H_
#define CONV_DUMP_READER_H_

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "io.h"
#include "line_pieces.h"
#include "status.h"

namespace conv {

// Reads the dump text in large blocks and hands it out in parts: every line
// and piece of the dump lies whole in one part, as a sequential reading
// cuts them.
class DumpReader {
 public:
  // The size of one read from the dump.
  static constexpr size_t kReadBlock = 512 << 10;

  // path names the dump in read errors ("read PATH: reason"). read_block
  // (at least kPieceSize) sets the size of reads.
  DumpReader(ReadFn read, std::string_view path, size_t read_block = kReadBlock);
  ~DumpReader();

  // The largest part that Next() hands out.
  size_t max_part() const { return kPieceSize + read_block_; }

  // Reads the next part of the text into buf, which has room for max_part()
  // bytes, and returns its size. Returns 0 only once the dump has ended: at
  // its end, or at a read error, after all the text read before the error.
  size_t Next(char* buf);

  // True once Next() has returned 0.
  bool done() const { return done_; }

  // The read error that ended the dump ("read PATH: reason"), if any.
  const Status& error() const { return error_; }

 private:
  ReadFn read_;
  std::string path_;
  const size_t read_block_;
  std::unique_ptr<char[]> carry_;  // an unfinished piece, under kPieceSize
  size_t carry_size_ = 0;
  bool at_end_ = false;
  bool done_ = false;
  Status error_;
};

}  // namespace conv

#endif  // CONV_DUMP_READER_H_
