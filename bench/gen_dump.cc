// gen_dump: writes a synthetic hex dump of position records to standard
// output, for benchmarking.
//
//   gen_dump SIZE_BYTES [SEED] > dump.txt
//
// SIZE_BYTES takes an optional K, M or G suffix (powers of 1024). Whole lines
// are written until the output reaches SIZE_BYTES, so the file ends up at
// most one line longer. The same SIZE_BYTES and SEED always give the same
// bytes.
//
// Each line looks like a real dump line:
//
//   0001A380: 80 A5 3F 5A 17 03 ... 5C |..?Z.......
//
// an 8-digit upper-case address rising by 0x80 per line, ": ", 128
// upper-case hex pairs separated by single spaces, " |", then a text column
// with one character per byte (printable ASCII as itself, anything else as
// '.') and no closing bar, so the column stays outside the data span. A '|'
// byte shows as '.' in the column: a bar there would move the end of the span
// and drag the column into it.
//
// The 128 bytes of a line are 8 position records: Time rising by about one
// second per record from about 1.5e9, Msec mostly 0..999 and now and then
// 1000 or more, Latitude and Longitude drifting slowly on tracks that start
// at random points of the globe (so both signs occur), and a random Checksum.
//
// A few per cent of the lines are erased lines, written "ADDR:FF FF ... FF |"
// with no space after the colon, so that their data span begins ":FF" and the
// converter skips them.
//
// On exit a summary goes to standard error as one line of key=value pairs:
//
//   dump_bytes=N lines=N erased_lines=N data_bytes=N records=N
//
// where data_bytes counts the bytes of the non-erased lines (128 each), that
// is the size of the byte stream that the dump converts to.

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "rng.h"

namespace {

constexpr int kPairs = 128;
constexpr int kRecordsPerLine = kPairs / 16;
constexpr size_t kMaxLine = 8 + 2 + kPairs * 3 - 1 + 2 + kPairs + 1;
constexpr size_t kBufferSize = size_t{4} << 20;


// "XX " for every byte value, 4 bytes apart so one 4-byte store writes it.
struct HexTable {
  char pair[256][4];
  char text[256];
  HexTable() {
    static const char kDigits[] = "0123456789ABCDEF";
    for (int b = 0; b < 256; ++b) {
      pair[b][0] = kDigits[b >> 4];
      pair[b][1] = kDigits[b & 15];
      pair[b][2] = ' ';
      pair[b][3] = ' ';
      text[b] = (b >= 0x20 && b < 0x7F && b != '|') ? static_cast<char>(b) : '.';
    }
  }
};

const HexTable kTable;

void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// The state of the simulated receiver: where and when it is.
class Track {
 public:
  explicit Track(uint64_t seed) : rng_{seed} {
    time_ = 1500000000u + rng_.Below(86400u * 30);
    Jump();
  }

  // Fills 16 bytes with the next record.
  void NextRecord(uint8_t* p) {
    if (--left_ == 0) Jump();
    // About one second per record: now and then the same second again, or a
    // gap of a few seconds.
    const uint32_t r = rng_.Below(64);
    time_ += r == 0 ? 0u : r == 1 ? 2u + rng_.Below(5) : 1u;
    uint32_t msec = rng_.Below(1000);
    if (rng_.Below(256) == 0) msec = 1000 + rng_.Below(65536 - 1000);
    lat_ += rng_.Range(-40, 40);
    lon_ += rng_.Range(-60, 60);
    if (lat_ > 900000) lat_ = 900000;
    if (lat_ < -900000) lat_ = -900000;
    if (lon_ > 1800000) lon_ -= 3600000;
    if (lon_ < -1800000) lon_ += 3600000;
    Put32(p + 0, time_);
    Put16(p + 4, msec);
    Put32(p + 6, static_cast<uint32_t>(lat_));
    Put32(p + 10, static_cast<uint32_t>(lon_));
    Put16(p + 14, static_cast<uint32_t>(rng_.Next()));
  }

  Rng& rng() { return rng_; }

 private:
  // Starts a new track somewhere on the globe, often near the equator or
  // the prime meridian so that the signs flip along the way.
  void Jump() {
    left_ = 2000 + rng_.Below(20000);
    if (rng_.Below(4) == 0) {
      lat_ = rng_.Range(-2000, 2000);
      lon_ = rng_.Range(-2000, 2000);
    } else {
      lat_ = rng_.Range(-850000, 850000);
      lon_ = rng_.Range(-1799999, 1799999);
    }
  }

  Rng rng_;
  uint32_t time_ = 0;
  int32_t lat_ = 0;
  int32_t lon_ = 0;
  uint32_t left_ = 1;
};

// Writes the 8 upper-case hex digits of v at out.
void PutAddress(uint32_t v, char* out) {
  static const char kDigits[] = "0123456789ABCDEF";
  for (int i = 7; i >= 0; --i) {
    out[i] = kDigits[v & 15];
    v >>= 4;
  }
}

// Writes one line at out and returns its end.
char* PutLine(uint32_t address, const uint8_t* bytes, bool erased, char* out) {
  PutAddress(address, out);
  out += 8;
  *out++ = ':';
  if (!erased) *out++ = ' ';
  for (int i = 0; i < kPairs; ++i) {
    std::memcpy(out, kTable.pair[bytes[i]], 4);  // the 4th byte is overwritten
    out += 3;
  }
  out[-1] = ' ';
  *out++ = '|';
  for (int i = 0; i < kPairs; ++i) out[i] = kTable.text[bytes[i]];
  out += kPairs;
  *out++ = '\n';
  return out;
}

bool WriteAll(const char* p, size_t n) {
  while (n > 0) {
    const ssize_t w = write(1, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

bool ParseSize(const char* s, uint64_t* out) {
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(s, &end, 10);
  if (errno != 0 || end == s || *s == '-') return false;
  uint64_t mul = 1;
  switch (*end) {
    case '\0': break;
    case 'k': case 'K': mul = uint64_t{1} << 10; ++end; break;
    case 'm': case 'M': mul = uint64_t{1} << 20; ++end; break;
    case 'g': case 'G': mul = uint64_t{1} << 30; ++end; break;
    default: return false;
  }
  if (*end == 'i' || *end == 'B') ++end;  // accept 64M, 64MB, 64Mi, 64MiB
  if (*end == 'B') ++end;
  if (*end != '\0') return false;
  *out = v * mul;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t size = 0;
  uint64_t seed = 1;
  if (argc < 2 || argc > 3 || !ParseSize(argv[1], &size) ||
      (argc == 3 && !ParseSize(argv[2], &seed))) {
    std::fprintf(stderr, "usage: %s SIZE_BYTES[K|M|G] [SEED] > dump\n",
                 argc > 0 ? argv[0] : "gen_dump");
    return 2;
  }

  Track track(seed * 0x2545F4914F6CDD1Dull + 17);
  std::unique_ptr<char[]> buffer(new char[kBufferSize]);
  char* const flush_at = buffer.get() + kBufferSize - kMaxLine;
  char* out = buffer.get();

  uint8_t bytes[kPairs];
  uint8_t erased_bytes[kPairs];
  std::memset(erased_bytes, 0xFF, sizeof erased_bytes);

  uint64_t written = 0;
  uint64_t lines = 0;
  uint64_t erased_lines = 0;
  uint32_t address = 0;
  while (written < size) {
    const bool erased = track.rng().Below(100) < 3;
    if (!erased) {
      for (int r = 0; r < kRecordsPerLine; ++r) track.NextRecord(bytes + 16 * r);
    }
    char* end = PutLine(address, erased ? erased_bytes : bytes, erased, out);
    written += static_cast<uint64_t>(end - out);
    out = end;
    address += kPairs;
    ++lines;
    erased_lines += erased;
    if (out >= flush_at) {
      if (!WriteAll(buffer.get(), static_cast<size_t>(out - buffer.get()))) {
        std::perror("gen_dump: write");
        return 1;
      }
      out = buffer.get();
    }
  }
  if (!WriteAll(buffer.get(), static_cast<size_t>(out - buffer.get()))) {
    std::perror("gen_dump: write");
    return 1;
  }
  const uint64_t data_bytes = (lines - erased_lines) * kPairs;
  std::fprintf(stderr,
               "dump_bytes=%llu lines=%llu erased_lines=%llu data_bytes=%llu "
               "records=%llu\n",
               static_cast<unsigned long long>(written),
               static_cast<unsigned long long>(lines),
               static_cast<unsigned long long>(erased_lines),
               static_cast<unsigned long long>(data_bytes),
               static_cast<unsigned long long>(data_bytes / 16));
  return 0;
}
