// The dump reader: turns the text of a hex dump into the byte stream.
//
// The text is cut into lines (line_pieces.h). In each line the data span runs
// from the first colon to the last vertical bar, when that bar stands after
// the colon. A span that begins ":FF" marks an erased line, skipped in
// silence. Otherwise every two adjacent hex digits in the span, leftmost
// first and never overlapping, make one byte. A line without a span, and a
// span with other than 128 pairs, give a warning; the pairs of a span are
// kept whatever their number.
//
// Memory: running out throws std::bad_alloc.

#ifndef CONV_DUMP_READER_H_
#define CONV_DUMP_READER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "byte_stream.h"
#include "line_pieces.h"
#include "io.h"
#include "status.h"
#include "warnings.h"

namespace conv {

// The number of pairs that a full dump line carries.
constexpr size_t kPairsPerLine = 128;

// How the pairs of a span are found: kFast decodes canonical spans with SIMD
// and falls back to the byte-by-byte scan; kReference always scans byte by
// byte. Both give the same bytes and warnings for every input.
enum class ScanPath { kFast, kReference };

// Writes the bytes of the hex pairs in p[0, n) to out (room for n / 2 bytes)
// and returns their number.
size_t ScanPairs(const char* p, size_t n, uint8_t* out);

// Turns one line at a time into bytes and a warning. Keeps its message
// buffer from line to line, so that warnings cost no allocation each.
class LineParser {
 public:
  explicit LineParser(ScanPath scan = ScanPath::kFast) : scan_(scan) {}

  // Appends the bytes of line to b and passes its warning, if any, to sink.
  // Returns the size of that warning (0 when there is none).
  size_t Parse(std::string_view line, ByteStream* b, WarningSink* sink);

 private:
  ScanPath scan_;
  std::string message_;
};

// Reads the dump text through a read seam, in large blocks, and turns it
// into the byte stream a part at a time.
class DumpReader {
 public:
  // The size of one read from the dump.
  static constexpr size_t kReadBlock = 1 << 20;

  // path names the dump in read errors ("read PATH: reason"). read_block
  // (at least kPieceSize) sets the size of reads, and with it of the buffer.
  DumpReader(ReadFn read, std::string_view path,
             ScanPath scan = ScanPath::kFast, size_t read_block = kReadBlock);
  ~DumpReader();

  // Reads lines and appends their bytes to b and their warnings to sink
  // until it has appended at least byte_limit bytes or warnings of at least
  // warning_limit bytes, or until the dump ends (then done() is true). Stops
  // only between lines. Returns the read error that ended the dump ("read
  // PATH: reason"), after every line read before it was handed on.
  Status Fill(ByteStream* b, WarningSink* sink, size_t byte_limit = SIZE_MAX,
              size_t warning_limit = SIZE_MAX);

  // Reads the whole dump into b.
  Status ReadAll(ByteStream* b, WarningSink* sink) { return Fill(b, sink); }

  // True once the end of the dump, or a read error, has been reached and
  // every line has been handed on.
  bool done() const { return done_; }

 private:
  // Reads the next block behind the unused text; sets at_end_ at the end of
  // the input or on a read error (kept in error_).
  void ReadMore();

  ReadFn read_;
  std::string path_;
  LineParser parser_;
  const size_t read_block_;
  const size_t buf_size_;        // one read plus an unfinished piece
  std::unique_ptr<char[]> buf_;
  size_t pos_ = 0, end_ = 0;     // the text not yet handed on
  bool at_end_ = false;
  bool done_ = false;
  Status error_;
};

}  // namespace conv

#endif  // CONV_DUMP_READER_H_
