#include "dump_reader.h"

#include <errno.h>
#include <string.h>

#include <array>
#include <memory>

#include "canonical_span.h"
#include "line_pieces.h"
#include "log.h"
#include "quote.h"
#include "sys.h"

namespace conv {

namespace {

// Size of one read from the dump.
constexpr size_t kReadBlock = 1 << 20;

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

void WarnLine(std::string_view line, WarningSink* sink) {
  std::string message = "Line not matched ";
  AppendQuoted(line, &message);
  sink->Warn(message);
}

void WarnLength(size_t pairs, std::string_view line, WarningSink* sink) {
  std::string message = "Length not matched ";
  message.append(std::to_string(pairs)).push_back(' ');
  AppendQuoted(line, &message);
  message.push_back('\n');
  sink->Warn(message);
}

}  // namespace

void LogWarnings::Warn(std::string_view message) { Log(message); }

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

Status ParseLine(std::string_view line, ByteStream* b, WarningSink* sink,
                 ScanPath path) {
  const char* colon =
      static_cast<const char*>(memchr(line.data(), ':', line.size()));
  const char* bar =
      static_cast<const char*>(memrchr(line.data(), '|', line.size()));
  if (colon == nullptr || bar == nullptr || bar < colon) {
    WarnLine(line, sink);
    return Status::OK();
  }
  const size_t span = static_cast<size_t>(bar - colon) + 1;
  if (span >= 3 && colon[1] == 'F' && colon[2] == 'F') return Status::OK();
  Status s = b->Reserve(span / 2);
  if (!s.ok()) return s;
  size_t pairs;
  if (path == ScanPath::kFast && DecodeCanonicalSpan(colon, span, b->end())) {
    pairs = kPairsPerLine;
  } else {
    pairs = ScanPairs(colon, span, b->end());
  }
  b->Commit(pairs);
  if (pairs != kPairsPerLine) WarnLength(pairs, line, sink);
  return s;
}

Status parse(int fd, std::string_view path, ByteStream* b, WarningSink* sink,
             ScanPath scan) {
  // Room for one read plus the unfinished piece carried over from the last.
  std::unique_ptr<char[]> buf(new char[kPieceSize + kReadBlock]);
  size_t carry = 0;
  Status status;
  auto on_piece = [&](const char* p, size_t n) {
    if (status.ok()) status = ParseLine(std::string_view(p, n), b, sink, scan);
  };
  for (;;) {
    const long r = ReadSome(fd, buf.get() + carry, kReadBlock);
    if (r <= 0) {
      const int err = errno;
      SplitPieces(buf.get(), carry, /*at_end=*/true, on_piece);
      if (!status.ok()) return status;
      return r == 0 ? Status::OK() : PathError("read", path, err);
    }
    const size_t n = carry + static_cast<size_t>(r);
    const size_t used = SplitPieces(buf.get(), n, /*at_end=*/false, on_piece);
    if (!status.ok()) return status;
    carry = n - used;
    memmove(buf.get(), buf.get() + used, carry);
  }
}

}  // namespace conv
