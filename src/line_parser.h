// The line parser: the bytes and the warning of each line of a hex dump.
//
// In each line the data span runs from the first colon to the last vertical
// bar, when that bar stands after the colon. A span that begins ":FF" marks
// an erased line, skipped in silence. Otherwise every two adjacent hex
// digits in the span, leftmost first and never overlapping, make one byte. A
// line without a span, and a span with other than 128 pairs, give a
// warning; the pairs of a span are kept whatever their number.
//
// The lines are the pieces of the dump text (line_pieces.h); dump_reader.h
// hands the text out in parts that end between two pieces.

#ifndef CONV_LINE_PARSER_H_
#define CONV_LINE_PARSER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "byte_stream.h"
#include "canonical_span.h"
#include "line_pieces.h"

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

// The warning message about line, a log line without its line feed (log.h):
// "Line not matched "LINE"" or "Length not matched N "LINE"", the line
// quoted (quote.h). Replaces *out.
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

}  // namespace conv

#endif  // CONV_LINE_PARSER_H_
