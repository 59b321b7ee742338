#include "dump_reader.h"

#include <errno.h>
#include <string.h>

#include <algorithm>
#include <array>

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

size_t LineParser::Parse(std::string_view line, ByteStream* b,
                         WarningSink* sink) {
  const char* colon =
      static_cast<const char*>(memchr(line.data(), ':', line.size()));
  const char* bar =
      static_cast<const char*>(memrchr(line.data(), '|', line.size()));
  if (colon == nullptr || bar == nullptr || bar < colon) {
    message_.assign("Line not matched ");
    AppendQuoted(line, &message_);
    sink->Warn(message_);
    return message_.size();
  }
  const size_t span = static_cast<size_t>(bar - colon) + 1;
  if (span >= 3 && colon[1] == 'F' && colon[2] == 'F') return 0;
  b->Reserve(span / 2);
  size_t pairs;
  if (scan_ == ScanPath::kFast && DecodeCanonicalSpan(colon, span, b->end())) {
    pairs = kPairsPerLine;
  } else {
    pairs = ScanPairs(colon, span, b->end());
  }
  b->Commit(pairs);
  if (pairs == kPairsPerLine) return 0;
  message_.assign("Length not matched ");
  char digits[24];
  char* d = digits + sizeof digits;
  size_t v = pairs;
  do {
    *--d = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  message_.append(d, static_cast<size_t>(digits + sizeof digits - d));
  message_.push_back(' ');
  AppendQuoted(line, &message_);
  message_.push_back('\n');
  sink->Warn(message_);
  return message_.size();
}

DumpReader::DumpReader(ReadFn read, std::string_view path, ScanPath scan,
                       size_t read_block)
    : read_(std::move(read)),
      path_(path),
      parser_(scan),
      read_block_(std::max(read_block, kPieceSize)),
      buf_size_(kPieceSize + read_block_),
      buf_(new char[buf_size_]) {}

DumpReader::~DumpReader() = default;

void DumpReader::ReadMore() {
  // What is left is shorter than a piece. Once the room behind it is less
  // than a read, it moves to the front.
  if (buf_size_ - end_ < read_block_) {
    const size_t rest = end_ - pos_;
    memmove(buf_.get(), buf_.get() + pos_, rest);
    pos_ = 0;
    end_ = rest;
  }
  const long r = read_(buf_.get() + end_, buf_size_ - end_);
  if (r > 0) {
    end_ += static_cast<size_t>(r);
  } else {
    if (r < 0) error_ = PathError("read", path_, errno);
    at_end_ = true;
  }
}

Status DumpReader::Fill(ByteStream* b, WarningSink* sink, size_t byte_limit,
                        size_t warning_limit) {
  const size_t start = b->size();
  size_t warned = 0;
  std::string_view piece;
  while (!done_ && b->size() - start < byte_limit && warned < warning_limit) {
    const size_t used =
        NextPiece(buf_.get() + pos_, end_ - pos_, at_end_, &piece);
    if (used > 0) {
      pos_ += used;
      warned += parser_.Parse(piece, b, sink);
    } else if (at_end_) {
      done_ = true;
    } else {
      ReadMore();
    }
  }
  return done_ ? error_ : Status::OK();
}

}  // namespace conv
