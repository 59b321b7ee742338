// Fuzzes the dump reader with arbitrary bytes as the dump, in memory,
// through its read seam. The input is read twice:
//   1. in one read, all at once, into a stream reserved up front the way
//      the conversions do it;
//   2. with reads cut short to sizes that cycle through piece-boundary
//      values; for most inputs the read after the first K bytes (K chosen
//      from the input) fails with EIO. Every part that the reader hands out
//      must hold whole pieces, and the parts together the whole text.
// Each outcome is compared with a small model written from the format's
// rules, byte by byte and simple rather than fast: the same bytes in the
// stream, the same warnings (kind and pair count) in the same order, and
// after a read error the outcome of the first K bytes and the error. The
// stream never holds more than half as many bytes as the dump has.
//
// SplitPieces is also checked against the model's pieces directly, whole and
// with the input cut in two.

#include <errno.h>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "byte_stream.h"
#include "dump_reader.h"
#include "in_memory.h"
#include "io.h"
#include "line_parser.h"
#include "line_pieces.h"
#include "fuzz_check.h"

namespace {

// ---- The model -----------------------------------------------------------

constexpr size_t kPiece = 4096;

// Cuts the dump into the pieces a 4096-byte line reader hands on.
std::vector<std::string_view> ModelPieces(std::string_view in) {
  std::vector<std::string_view> pieces;
  size_t pos = 0;
  while (pos < in.size()) {
    // Is there a line feed among the next 4096 bytes?
    size_t k = 0;
    bool lf = false;
    while (k < kPiece && pos + k < in.size()) {
      if (in[pos + k] == '\n') {
        lf = true;
        break;
      }
      ++k;
    }
    if (lf) {
      size_t len = k;
      if (len > 0 && in[pos + len - 1] == '\r') --len;
      pieces.push_back(in.substr(pos, len));
      pos += k + 1;
    } else if (k == kPiece) {
      const size_t len = in[pos + kPiece - 1] == '\r' ? kPiece - 1 : kPiece;
      pieces.push_back(in.substr(pos, len));
      pos += len;
    } else {  // the end of the input, no line feed
      pieces.push_back(in.substr(pos));
      pos = in.size();
    }
  }
  return pieces;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// What one piece should produce: a warning (none, "Line", or "Length" with
// the pair count) and bytes.
struct Expected {
  std::string bytes;
  std::vector<long> warnings;  // -1: "Line not matched"; n: "Length ... n"
};

void ModelPiece(std::string_view piece, Expected* e) {
  size_t colon = std::string_view::npos;
  for (size_t i = 0; i < piece.size(); ++i) {
    if (piece[i] == ':') {
      colon = i;
      break;
    }
  }
  size_t bar = std::string_view::npos;
  for (size_t i = piece.size(); i > 0; --i) {
    if (piece[i - 1] == '|') {
      bar = i - 1;
      break;
    }
  }
  if (colon == std::string_view::npos || bar == std::string_view::npos ||
      bar < colon) {
    e->warnings.push_back(-1);
    return;
  }
  const std::string_view span = piece.substr(colon, bar - colon + 1);
  if (span.substr(0, 3) == ":FF") return;
  long pairs = 0;
  size_t i = 0;
  while (i + 1 < span.size()) {
    const int hi = HexValue(span[i]);
    const int lo = HexValue(span[i + 1]);
    if (hi >= 0 && lo >= 0) {
      e->bytes.push_back(static_cast<char>(hi * 16 + lo));
      ++pairs;
      i += 2;
    } else {
      i += 1;
    }
  }
  if (pairs != 128) e->warnings.push_back(pairs);
}

Expected Model(std::string_view in) {
  Expected e;
  for (std::string_view piece : ModelPieces(in)) ModelPiece(piece, &e);
  return e;
}

// ---- Reads under control ---------------------------------------------------

// Reads of at most 32 KiB: the reader's buffer wraps around often, and each
// input costs no large allocation.
constexpr size_t kReadBlock = 32 << 10;

constexpr size_t kChunks[] = {1,    2,    3,    7,    64,      4095,
                              4096, 4097, 8191, 8193, 1 << 20, 100000};

// A read seam over in: reads cut to sizes from kChunks, starting at seed;
// the read after fail_after bytes fails with EIO.
conv::ReadFn ReadsOf(std::string_view in, size_t seed, size_t fail_after,
                     size_t* calls) {
  return [in, seed, fail_after, calls, pos = size_t{0}](char* buf, size_t n) mutable -> long {
    ++*calls;
    if (pos >= fail_after) {
      errno = EIO;
      return -1;
    }
    const size_t chunk = kChunks[(seed + *calls) % (sizeof kChunks / sizeof kChunks[0])];
    n = std::min({n, chunk, in.size() - pos, fail_after - pos});
    std::memcpy(buf, in.data() + pos, n);
    pos += n;
    return static_cast<long>(n);
  };
}

class Collect : public conv::WarningSink {
 public:
  void Warn(std::string_view message) override {
    messages.emplace_back(message);
  }
  std::vector<std::string> messages;
};

// Checks one warning message against the model's entry for it.
void CheckWarning(const std::string& m, long want) {
  std::string_view rest(m);
  if (want < 0) {
    constexpr std::string_view kLine = "Line not matched \"";
    REQUIRE(rest.substr(0, kLine.size()) == kLine);
    rest.remove_prefix(kLine.size());
    REQUIRE(!rest.empty() && rest.back() == '"');
  } else {
    const std::string prefix =
        "Length not matched " + std::to_string(want) + " \"";
    REQUIRE(rest.substr(0, prefix.size()) == prefix);
    rest.remove_prefix(prefix.size());
    REQUIRE(!rest.empty() && rest.back() == '"');
  }
  // The quoted line: at most 4 characters per byte of a piece, and never a
  // raw line feed.
  REQUIRE(rest.size() <= 4 * kPiece + 1);
  REQUIRE(rest.find('\n') == std::string_view::npos);
}

void CheckOutcome(const conv::ByteStream& b, const Collect& sink,
                  const Expected& want, size_t input_size) {
  REQUIRE(b.size() <= input_size / 2);
  REQUIRE(b.size() == want.bytes.size());
  REQUIRE(b.size() == 0 || std::memcmp(b.data(), want.bytes.data(), b.size()) == 0);
  REQUIRE(sink.messages.size() == want.warnings.size());
  for (size_t i = 0; i < want.warnings.size(); ++i) {
    CheckWarning(sink.messages[i], want.warnings[i]);
  }
}

void CheckSplitPieces(std::string_view in,
                      const std::vector<std::string_view>& want) {
  std::vector<std::string_view> got;
  auto collect = [&](const char* p, size_t n) {
    REQUIRE(n <= kPiece);
    got.emplace_back(p, n);
  };
  REQUIRE(conv::SplitPieces(in.data(), in.size(), true, collect) == in.size());
  REQUIRE(got == want);

  // Cut in two: the first call leaves at most 4095 bytes, and the pieces
  // come out the same once the rest is added.
  got.clear();
  const size_t cut = in.empty() ? 0 : static_cast<unsigned char>(in[0]) *
                                          37 % (in.size() + 1);
  const size_t used = conv::SplitPieces(in.data(), cut, false, collect);
  REQUIRE(used <= cut && cut - used < kPiece);
  const std::string_view rest = in.substr(used);
  REQUIRE(conv::SplitPieces(rest.data(), rest.size(), true, collect) ==
          rest.size());
  REQUIRE(got == want);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);

  const std::vector<std::string_view> pieces = ModelPieces(in);
  for (std::string_view p : pieces) REQUIRE(p.size() <= kPiece);
  CheckSplitPieces(in, pieces);
  const Expected whole = Model(in);

  size_t seed = size;
  for (size_t i = 0; i < size && i < 64; ++i) seed = seed * 131 + data[i];

  {  // 1: the whole dump in one read.
    size_t calls = 0;
    conv::DumpReader reader(ReadsOf(in, 10, SIZE_MAX, &calls), "dump", kReadBlock);
    conv::ByteStream b;
    b.Reserve(size / 2 + 1);
    Collect sink;
    REQUIRE(conv::ReadWholeDump(&reader, &b, &sink).ok());
    REQUIRE(reader.done());
    CheckOutcome(b, sink, whole, size);
  }
  {  // 2: short reads, and maybe a read error after k bytes.
    const size_t k = seed % (size + 2);
    const bool fail = k <= size;
    const std::string_view read = fail ? in.substr(0, k) : in;
    size_t calls = 0;
    conv::DumpReader reader(ReadsOf(in, seed / 7, fail ? k : SIZE_MAX, &calls),
                            "dump", kReadBlock);
    std::vector<char> part(reader.max_part());
    std::string text;  // the parts, one after the other
    std::vector<std::string> pieces;  // copies: the part's buffer is reused
    conv::ByteStream b;
    Collect sink;
    std::string message;
    while (const size_t n = reader.Next(part.data())) {
      REQUIRE(n <= reader.max_part());
      text.append(part.data(), n);
      // A part ends between pieces: its pieces are the next ones of the text.
      conv::SplitPieces(part.data(), n, true, [&](const char* p, size_t len) {
        pieces.emplace_back(p, len);
      });
      conv::ParseText(part.data(), n, &b, conv::ScanPath::kFast,
                      [&](std::string_view line, conv::LineNote note) {
                        conv::WarningText(line, note, &message);
                        sink.Warn(message);
                      });
    }
    REQUIRE(reader.done());
    REQUIRE(calls > 0);
    REQUIRE(text == read);
    const std::vector<std::string_view> want = ModelPieces(read);
    REQUIRE(pieces.size() == want.size());
    for (size_t i = 0; i < want.size(); ++i) REQUIRE(pieces[i] == want[i]);
    if (fail) {
      REQUIRE(reader.error().message() == "read dump: input/output error");
    } else {
      REQUIRE(reader.error().ok());
    }
    CheckOutcome(b, sink, Model(read), read.size());
  }
  return 0;
}
