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
// Reading and parsing are apart: DumpReader reads the text in parts that
// end between two pieces, so that the parts can be parsed one after the
// other or at once, on different threads, and give the same lines.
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
#include "canonical_span.h"
#include "io.h"
#include "line_pieces.h"
#include "status.h"
#include "warnings.h"

namespace conv {

// The number of pairs that a full dump line carries.
constexpr size_t kPairsPerLine = 128;

// How the pairs of a span are found: kFast decodes canonical lines and spans with SIMD
// and falls back to the byte-by-byte scan; kReference always scans byte by
// byte. Both give the same bytes for every input.
enum class ScanPath { kFast, kReference };

// Writes the bytes of the hex pairs in p[0, n) to out (room for n / 2 bytes)
// and returns their number.
size_t ScanPairs(const char* p, size_t n, uint8_t* out);

// What a line gives besides its bytes: nothing to say, no data span ("Line
// not matched"), or a span of other than 128 pairs ("Length not matched").
struct LineNote {
  enum Kind : uint8_t { kNone, kNoSpan, kPairs };
  Kind kind = kNone;
  uint16_t pairs = 0;  // for kPairs; a piece holds at most 2048
};

// The warning message about line: "Line not matched "LINE"" or "Length not
// matched N "LINE"\n", the line quoted (quote.h). Replaces *out.
void WarningText(std::string_view line, LineNote note, std::string* out);

// Appends the bytes of line to b and says what to warn about it.
LineNote ParseLine(std::string_view line, ByteStream* b,
                   ScanPath scan = ScanPath::kFast);

// Parses every piece of text[0, n), which ends between two pieces (as
// DumpReader hands text out), appending their bytes to b and calling
// on_note(std::string_view line, LineNote note) for each line to warn about.
template <typename OnNote>
void ParseText(const char* text, size_t n, ByteStream* b, ScanPath scan,
               OnNote&& on_note) {
  // A line gives at most one byte for two of its characters.
  b->Reserve(n / 2);
  size_t pos = 0;
  while (pos < n) {
    if (scan == ScanPath::kFast) {
      if (const size_t used = DecodeCanonicalLine(text + pos, n - pos, b->end())) {
        b->Commit(kPairsPerLine);
        pos += used;
        continue;
      }
    }
    std::string_view line;
    pos += NextPiece(text + pos, n - pos, /*at_end=*/true, &line);
    const LineNote note = ParseLine(line, b, scan);
    if (note.kind != LineNote::kNone) on_note(line, note);
  }
}

// Reads the dump text through a read seam, in large blocks, and hands it out
// in parts that end between two pieces: every line and piece of the dump
// lies whole in one part, as a sequential reading cuts them.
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

// Reads the whole dump: its bytes into b, its warnings to sink. Returns the
// read error that ended it, if any.
Status ReadWholeDump(DumpReader* dump, ByteStream* b, WarningSink* sink,
                     ScanPath scan = ScanPath::kFast);

}  // namespace conv

#endif  // CONV_DUMP_READER_H_
