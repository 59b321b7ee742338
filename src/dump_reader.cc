#include "dump_reader.h"

#include <errno.h>
#include <string.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "canonical_span.h"
#include "line_pieces.h"
#include "quote.h"
#include "sys.h"

namespace conv {

namespace {

// Value of each byte as a hex digit, or -1.
constexpr std::array<int8_t, 256> MakeHexTable() {
  std::array<int8_t, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = -1;
  for (int i = 0; i < 10; ++i) t['0' + i] = static_cast<int8_t>(i);
  for (int i = 0; i < 6; ++i) {
    t['A' + i] = static_cast<int8_t>(10 + i);
    t['a' + i] = static_cast<int8_t>(10 + i);
  }
  return t;
}
constexpr std::array<int8_t, 256> kHexValue = MakeHexTable();

}  // namespace

size_t ScanPairs(const char* p, size_t n, uint8_t* out) {
  const auto* s = reinterpret_cast<const unsigned char*>(p);
  size_t count = 0;
  size_t i = 0;
  while (i + 1 < n) {
    const int hi = kHexValue[s[i]];
    if (hi < 0) {
      ++i;
      continue;
    }
    const int lo = kHexValue[s[i + 1]];
    if (lo >= 0) out[count++] = static_cast<uint8_t>(hi << 4 | lo);
    i += 2;  // a non-digit at i + 1 cannot begin a pair either
  }
  return count;
}

LineNote ParseLine(std::string_view line, ByteStream* b, ScanPath scan) {
  const char* colon =
      static_cast<const char*>(memchr(line.data(), ':', line.size()));
  const char* bar =
      static_cast<const char*>(memrchr(line.data(), '|', line.size()));
  if (colon == nullptr || bar == nullptr || bar < colon) {
    return LineNote{LineNote::kNoSpan, 0};
  }
  const size_t span = static_cast<size_t>(bar - colon) + 1;
  if (span >= 3 && colon[1] == 'F' && colon[2] == 'F') return LineNote{};
  b->Reserve(span / 2);
  size_t pairs;
  if (scan == ScanPath::kFast && DecodeCanonicalSpan(colon, span, b->end())) {
    pairs = kPairsPerLine;
  } else {
    pairs = ScanPairs(colon, span, b->end());
  }
  b->Commit(pairs);
  if (pairs == kPairsPerLine) return LineNote{};
  return LineNote{LineNote::kPairs, static_cast<uint16_t>(pairs)};
}

void WarningText(std::string_view line, LineNote note, std::string* out) {
  if (note.kind == LineNote::kNoSpan) {
    out->assign("Line not matched ");
    AppendQuoted(line, out);
    return;
  }
  out->assign("Length not matched ");
  char digits[8];
  char* d = digits + sizeof digits;
  unsigned v = note.pairs;
  do {
    *--d = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  out->append(d, static_cast<size_t>(digits + sizeof digits - d));
  out->push_back(' ');
  AppendQuoted(line, out);
  out->push_back('\n');
}

namespace {

// The end of the last whole piece of text[0, n), which starts at a piece
// and may go on: after the last line feed, a line of kPieceSize bytes or
// more still holds whole pieces.
size_t LastPieceEnd(const char* text, size_t n) {
  const char* lf = static_cast<const char*>(memrchr(text, '\n', n));
  size_t pos = lf == nullptr ? 0 : static_cast<size_t>(lf - text) + 1;
  while (n - pos >= kPieceSize) {
    pos += text[pos + kPieceSize - 1] == '\r' ? kPieceSize - 1 : kPieceSize;
  }
  return pos;
}

}  // namespace

DumpReader::DumpReader(ReadFn read, std::string_view path, size_t read_block)
    : read_(std::move(read)),
      path_(path),
      read_block_(std::max(read_block, kPieceSize)),
      carry_(new char[kPieceSize]) {}

DumpReader::~DumpReader() = default;

size_t DumpReader::Next(char* buf) {
  if (done_) return 0;
  size_t n = carry_size_;
  if (n > 0) std::memcpy(buf, carry_.get(), n);
  carry_size_ = 0;
  for (;;) {
    if (at_end_) {
      // The rest, whatever it holds, then the end.
      if (n == 0) done_ = true;
      return n;
    }
    const long r = read_(buf + n, max_part() - n);
    if (r <= 0) {
      if (r < 0) error_ = PathError("read", path_, errno);
      at_end_ = true;
      continue;
    }
    n += static_cast<size_t>(r);
    // A full buffer always holds a whole piece; short of that, read on.
    const size_t cut = LastPieceEnd(buf, n);
    if (cut > 0) {
      carry_size_ = n - cut;
      std::memcpy(carry_.get(), buf + cut, carry_size_);
      return cut;
    }
  }
}

Status ReadWholeDump(DumpReader* dump, ByteStream* b, WarningSink* sink,
                     ScanPath scan) {
  std::unique_ptr<char[]> text(new char[dump->max_part()]);
  std::string message;
  while (const size_t n = dump->Next(text.get())) {
    ParseText(text.get(), n, b, scan, [&](std::string_view line, LineNote note) {
      WarningText(line, note, &message);
      sink->Warn(message);
    });
  }
  return dump->error();
}

}  // namespace conv
