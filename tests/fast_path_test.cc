// The fast paths (SIMD decoding of canonical spans, reading a large dump as
// two halves at once, formatting the listing on two threads in chunks) must
// give byte for byte what the plain scalar, sequential reference gives.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "byte_stream.h"
#include "canonical_span.h"
#include "dump_reader.h"
#include "listing.h"
#include "record.h"
#include "zone.h"

namespace conv {
namespace {

struct Collect : WarningSink {
  std::vector<std::string> lines;
  void Warn(std::string_view m) override { lines.emplace_back(m); }
};

class TempFile {
 public:
  TempFile() {
    char name[] = "/tmp/conv_fast_path_XXXXXX";
    fd_ = mkstemp(name);
    path_ = name;
  }
  ~TempFile() {
    close(fd_);
    unlink(path_.c_str());
  }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  void Write(const std::string& s) {
    ASSERT_EQ(ftruncate(fd_, 0), 0);
    ASSERT_EQ(pwrite(fd_, s.data(), s.size(), 0), static_cast<ssize_t>(s.size()));
    ASSERT_EQ(lseek(fd_, 0, SEEK_SET), 0);
  }
  std::string Read() const {
    std::string s(static_cast<size_t>(lseek(fd_, 0, SEEK_END)), '\0');
    EXPECT_EQ(pread(fd_, s.data(), s.size(), 0), static_cast<ssize_t>(s.size()));
    return s;
  }

 private:
  int fd_;
  std::string path_;
};

std::string Hex2(unsigned v, bool lower) {
  char buf[3];
  std::snprintf(buf, sizeof buf, lower ? "%02x" : "%02X", v & 0xFF);
  return buf;
}

// A dump mixing canonical lines with every kind of line that must leave the
// fast path: erased lines, short and long lines, odd separators, carriage
// returns, bars in the text column, binary bytes, lines over 4096 bytes.
std::string RandomDump(std::mt19937& rng, size_t lines) {
  std::string dump;
  auto pick = [&](unsigned n) { return rng() % n; };
  for (size_t i = 0; i < lines; ++i) {
    char addr[16];
    std::snprintf(addr, sizeof addr, "%08zX", i * 128);
    std::string line = addr;
    const unsigned kind = pick(100);
    if (kind < 70) {  // canonical, sometimes with a flaw
      const bool lower = pick(8) == 0;
      line += ":";
      for (int k = 0; k < 128; ++k) line += " " + Hex2(rng(), lower);
      line += " |";
      for (int k = 0; k < 16; ++k) line += static_cast<char>(' ' + pick(95));
      if (pick(10) == 0) {  // one damaged byte anywhere in the span
        const size_t at = 9 + pick(387);
        line[at] = "G: |x\t0a"[pick(8)];
      }
    } else if (kind < 76) {
      line += ":FF";
      for (int k = 0; k < 127; ++k) line += " FF";
      line += " |";
    } else if (kind < 82) {  // 127 or 129 pairs
      line += ":";
      const int n = pick(2) ? 127 : 129;
      for (int k = 0; k < n; ++k) line += " " + Hex2(rng(), false);
      line += " |";
    } else if (kind < 86) {  // a second bar in a text column
      line += ":";
      for (int k = 0; k < 128; ++k) line += " " + Hex2(rng(), false);
      line += " |AB|";
    } else if (kind < 90) {
      line = pick(2) ? "" : "no data here";
    } else if (kind < 94) {  // binary bytes
      const size_t n = pick(600);
      for (size_t k = 0; k < n; ++k) line += static_cast<char>(rng());
    } else if (kind < 97) {  // pairs packed without separators
      line += ":";
      for (int k = 0; k < 128; ++k) line += Hex2(rng(), false);
      line += "|";
    } else {  // longer than a piece
      line += ":";
      const size_t n = 1300 + pick(2000);
      for (size_t k = 0; k < n; ++k) line += " " + Hex2(rng(), false);
      line += " |";
    }
    if (pick(20) == 0) line += '\r';
    if (line.find('\n') != std::string::npos) line.erase(line.find('\n'));
    dump += line;
    dump += '\n';
  }
  if (pick(2)) dump.pop_back();  // no final line feed
  return dump;
}

// Where two long texts first differ, line by line, for failure messages.
std::string FirstDifference(const std::string& a, const std::string& b) {
  size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  const size_t line_start = a.rfind('\n', at == 0 ? 0 : at - 1);
  const size_t from = line_start == std::string::npos ? 0 : line_start + 1;
  return "first difference at byte " + std::to_string(at) + ":\n  " +
         a.substr(from, a.find('\n', from) - from) + "\n  " +
         b.substr(from, b.find('\n', from) - from) + "\nsizes " +
         std::to_string(a.size()) + " and " + std::to_string(b.size());
}

std::string Concat(const std::vector<ByteStream>& parts) {
  std::string all;
  for (const ByteStream& p : parts) {
    all.append(reinterpret_cast<const char*>(p.data()), p.size());
  }
  return all;
}

TEST(FastPath, CanonicalSpanDecodesLikeTheScalarScan) {
  std::mt19937 rng(7);
  for (int round = 0; round < 2000; ++round) {
    std::string span = ":";
    for (int k = 0; k < 128; ++k) span += " " + Hex2(rng(), round % 3 == 0);
    span += " |";
    ASSERT_EQ(span.size(), kCanonicalSpanSize);
    if (round % 2) span[1 + rng() % 385] = static_cast<char>(rng());
    uint8_t fast[128], reference[kCanonicalSpanSize / 2];
    const size_t pairs = ScanPairs(span.data(), span.size(), reference);
    if (DecodeCanonicalSpan(span.data(), span.size(), fast)) {
      ASSERT_EQ(pairs, 128u) << span;
      ASSERT_EQ(0, memcmp(fast, reference, 128)) << span;
    } else {
      // With the SIMD path, only a span that is not canonical may be
      // refused; without it, every span is.
      ASSERT_TRUE(round % 2 || !HaveCanonicalSpanSimd()) << span;
    }
  }
}

TEST(FastPath, ParseFileMatchesTheSequentialScalarReader) {
  std::mt19937 rng(11);
  TempFile file;
  for (int round = 0; round < 12; ++round) {
    const std::string dump = RandomDump(rng, 200 + rng() % 400);
    file.Write(dump);
    ByteStream expected;
    Collect expected_warnings;
    ASSERT_TRUE(parse(file.fd(), file.path(), &expected, &expected_warnings,
                      ScanPath::kReference).ok());
    for (uint64_t threshold : {uint64_t{1}, kParallelThreshold}) {
      std::vector<ByteStream> parts;
      Collect warnings;
      ASSERT_EQ(lseek(file.fd(), 0, SEEK_SET), 0);
      ASSERT_TRUE(ParseFile(file.fd(), file.path(), &parts, &warnings,
                            ScanPath::kFast, threshold).ok());
      EXPECT_EQ(parts.size(), threshold == 1 ? 2u : 1u);
      ASSERT_TRUE(Concat(parts) ==
                  std::string(reinterpret_cast<const char*>(expected.data()),
                              expected.size()))
          << "byte streams differ, round " << round;
      ASSERT_EQ(warnings.lines.size(), expected_warnings.lines.size());
      for (size_t i = 0; i < warnings.lines.size(); ++i) {
        ASSERT_EQ(warnings.lines[i], expected_warnings.lines[i])
            << "round " << round << ", warning " << i;
      }
    }
  }
}

TEST(FastPath, ParseFileKeepsWarningOrderWhenTheSecondHalfWarnsALot) {
  // Far more warnings in the second half than are held back at once.
  std::string dump = std::string(400000, '\n') + "first half ends\n";
  for (int i = 0; i < 300000; ++i) dump += std::to_string(i) + "\n";
  TempFile file;
  file.Write(dump);
  std::vector<ByteStream> parts;
  Collect warnings;
  ASSERT_TRUE(ParseFile(file.fd(), file.path(), &parts, &warnings,
                        ScanPath::kFast, 1).ok());
  ASSERT_EQ(parts.size(), 2u);
  ASSERT_EQ(warnings.lines.size(), 700001u);
  EXPECT_EQ(warnings.lines[400000], "Line not matched \"first half ends\"");
  EXPECT_EQ(warnings.lines[400001], "Line not matched \"0\"");
  EXPECT_EQ(warnings.lines.back(), "Line not matched \"299999\"");
}

// The listing of stream as the reference formats it, record by record.
std::string ReferenceListing(const std::string& stream,
                             const cctz::time_zone& zone) {
  std::string text;
  data d;
  for (size_t at = 0; at + kRecordSize <= stream.size(); at += kRecordSize) {
    Decode(reinterpret_cast<const uint8_t*>(stream.data()) + at, &d);
    text += ReferenceLine(d, zone);
  }
  return text;
}

TEST(FastPath, PrintOverPartsMatchesTheReferenceLines) {
  std::mt19937 rng(3);
  TempFile out;
  for (const char* name : {"UTC", "Europe/Berlin", "America/New_York"}) {
    const cctz::time_zone zone = LoadLocalZone(name);
    for (int round = 0; round < 4; ++round) {
      // Enough records for many chunks; times rising or anywhere.
      const size_t records = 20000 + rng() % 60000;
      std::string stream;
      uint32_t t = 1500000000 + rng() % 100000000;
      for (size_t i = 0; i < records; ++i) {
        uint8_t r[16];
        for (uint8_t& b : r) b = static_cast<uint8_t>(rng());
        if (round % 2 == 0) {
          t += rng() % 3000;
          std::memcpy(r, &t, 4);
          const uint16_t ms = static_cast<uint16_t>(rng() % (i % 7 ? 1000 : 65536));
          std::memcpy(r + 4, &ms, 2);
        }
        stream.append(reinterpret_cast<const char*>(r), 16);
      }
      if (round >= 2) stream.append(1 + rng() % 15, '\x42');  // ends inside a record
      // Cut into parts at arbitrary points, some empty or tiny.
      std::vector<ByteStream> parts(1 + rng() % 4);
      size_t at = 0;
      for (size_t i = 0; i < parts.size(); ++i) {
        size_t n = i + 1 == parts.size() ? stream.size() - at
                                         : std::min(stream.size() - at,
                                                    static_cast<size_t>(rng() % 7 == 0 ? rng() % 20 : rng() % stream.size()));
        ASSERT_TRUE(parts[i].Append(stream.data() + at, n).ok());
        at += n;
      }
      ASSERT_EQ(ftruncate(out.fd(), 0), 0);
      ASSERT_EQ(lseek(out.fd(), 0, SEEK_SET), 0);
      const Status s = print(parts, out.fd(), out.path(), zone);
      EXPECT_EQ(s.ok(), round < 2) << s.message();
      if (round >= 2) EXPECT_EQ(s.message(), "unexpected EOF");
      const std::string got = out.Read();
      const std::string want = ReferenceListing(stream, zone);
      ASSERT_TRUE(got == want) << name << " round " << round << ", "
                               << FirstDifference(got, want);
    }
  }
}

TEST(FastPath, ListingWriterWritesOnlyWholeBlocksUntilFlushed) {
  TempFile out;
  ListingWriter bw(out.fd(), out.path());
  std::vector<char> buf(kListingBlock + 20000);
  char* text = buf.data() + kListingBlock;
  std::string expected;
  std::mt19937 rng(5);
  for (int i = 0; i < 200; ++i) {
    const size_t n = rng() % (i % 10 ? 100 : 20000);
    for (size_t k = 0; k < n; ++k) text[k] = static_cast<char>('a' + rng() % 26);
    expected.append(text, n);
    bw.Put(text, n);
    struct stat st;
    ASSERT_EQ(fstat(out.fd(), &st), 0);
    ASSERT_EQ(st.st_size % kListingBlock, 0u);
    ASSERT_GT(static_cast<size_t>(st.st_size) + kListingBlock, expected.size());
  }
  ASSERT_TRUE(bw.Flush().ok());
  EXPECT_EQ(out.Read(), expected);
}

}  // namespace
}  // namespace conv
