// The dump reader: turns the text of a hex dump into the byte stream.
//
// In each line the data span runs from the first colon to the last vertical
// bar, when that bar stands after the colon. A span that begins ":FF" marks
// an erased line, skipped in silence. Otherwise every two adjacent hex digits
// in the span, leftmost first and never overlapping, make one byte. A line
// without a span, and a span with other than 128 pairs, give a warning; the
// pairs of a span are kept whatever their number.

#ifndef CONV_DUMP_READER_H_
#define CONV_DUMP_READER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "byte_stream.h"
#include "status.h"

namespace conv {

// The number of pairs that a full dump line carries.
constexpr size_t kPairsPerLine = 128;

// Receives the warnings about dump lines, in order.
class WarningSink {
 public:
  virtual ~WarningSink() = default;
  virtual void Warn(std::string_view message) = 0;
};

// A WarningSink that writes to the diagnostic log.
class LogWarnings : public WarningSink {
 public:
  void Warn(std::string_view message) override;
};

// How the pairs of a span are found: kFast decodes canonical spans with SIMD
// and falls back to the byte-by-byte scan; kReference always scans byte by
// byte. Both give the same bytes and warnings for every input.
enum class ScanPath { kFast, kReference };

// Writes the bytes of the hex pairs in p[0, n) to out (room for n / 2 bytes)
// and returns their number.
size_t ScanPairs(const char* p, size_t n, uint8_t* out);

// Handles one line (or piece of a line): appends its bytes to b and reports
// its warning to sink. Fails only when memory runs out.
Status ParseLine(std::string_view line, ByteStream* b, WarningSink* sink,
                 ScanPath path = ScanPath::kFast);

// Reads the dump from fd to its end and appends its bytes to b. Returns the
// first read error ("read PATH: reason"), after the lines read before it.
Status parse(int fd, std::string_view path, ByteStream* b, WarningSink* sink,
             ScanPath scan = ScanPath::kFast);

// A regular file at least this large is read as two halves at once.
constexpr uint64_t kParallelThreshold = 8 << 20;

// Reads the dump in fd to its end. The byte stream is the concatenation of
// the parts it leaves in *parts: one part, or two when a large regular file
// is read as two halves at once (split at a line start, so every line and
// piece is the same). Warnings reach sink in the order of the lines, and a
// read error comes after the warnings of all lines before it.
Status ParseFile(int fd, std::string_view path, std::vector<ByteStream>* parts,
                 WarningSink* sink, ScanPath scan = ScanPath::kFast,
                 uint64_t parallel_threshold = kParallelThreshold);

}  // namespace conv

#endif  // CONV_DUMP_READER_H_
