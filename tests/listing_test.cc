// The listing writer: the text of the listing, the sizes of the writes that
// carry it to the file, and what happens on short streams and write errors.

#include "listing.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "record.h"
#include "zone.h"

// Records the size of every write to one descriptor, and can make those
// writes fail. Writes to any other descriptor go straight to the system.
namespace {
int g_watched_fd = -1;
bool g_fail_writes = false;
std::vector<size_t> g_writes;  // sizes of the write calls, failed ones too
}  // namespace

extern "C" ssize_t write(int fd, const void* buf, size_t n) {
  if (fd == g_watched_fd) {
    g_writes.push_back(n);
    if (g_fail_writes) {
      errno = ENOSPC;
      return -1;
    }
  }
  return syscall(SYS_write, fd, buf, n);
}

namespace conv {
namespace {

// A temporary listing file whose writes are watched.
class WatchedFile {
 public:
  WatchedFile() {
    path_ = ::testing::TempDir() + "listing_test_XXXXXX";
    fd_ = mkstemp(path_.data());
    EXPECT_GE(fd_, 0);
    g_watched_fd = fd_;
    g_fail_writes = false;
    g_writes.clear();
  }
  ~WatchedFile() {
    g_watched_fd = -1;
    g_fail_writes = false;
    close(fd_);
    unlink(path_.c_str());
  }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

  std::string Contents() const {
    std::string text;
    char buf[65536];
    for (off_t at = 0;;) {
      const ssize_t r = pread(fd_, buf, sizeof buf, at);
      if (r <= 0) break;
      text.append(buf, static_cast<size_t>(r));
      at += r;
    }
    return text;
  }

 private:
  std::string path_;
  int fd_;
};

// Plausible records: one a second or so, coordinates drifting, and now and
// then a wide jump of every field.
std::vector<uint8_t> RecordBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> bytes;
  uint32_t time = 1490480000;  // some hours before a change of offset
  int32_t lat = 525200, lon = 134050;
  for (size_t i = 0; i < n; ++i) {
    time += 1 + rng() % 2;
    lat += static_cast<int32_t>(rng() % 21) - 10;
    lon += static_cast<int32_t>(rng() % 21) - 10;
    uint16_t msec = static_cast<uint16_t>(rng() % 1000);
    data d{time, msec, lat, lon, static_cast<uint16_t>(rng())};
    if (rng() % 50 == 0) {
      d = data{static_cast<uint32_t>(rng()), static_cast<uint16_t>(rng()),
               static_cast<int32_t>(rng()), static_cast<int32_t>(rng()), 0};
    }
    const uint8_t r[16] = {
        uint8_t(d.Time), uint8_t(d.Time >> 8), uint8_t(d.Time >> 16),
        uint8_t(d.Time >> 24), uint8_t(d.Msec), uint8_t(d.Msec >> 8),
        uint8_t(d.Latitude), uint8_t(d.Latitude >> 8),
        uint8_t(d.Latitude >> 16), uint8_t(d.Latitude >> 24),
        uint8_t(d.Longitude), uint8_t(d.Longitude >> 8),
        uint8_t(d.Longitude >> 16), uint8_t(d.Longitude >> 24),
        uint8_t(d.Checksum), uint8_t(d.Checksum >> 8)};
    bytes.insert(bytes.end(), r, r + 16);
  }
  return bytes;
}

ByteStream Stream(const std::vector<uint8_t>& bytes) {
  ByteStream b;
  EXPECT_TRUE(b.Append(bytes.data(), bytes.size()).ok());
  return b;
}

// The listing of the whole records in bytes, line by line from the
// reference formatting.
std::string ExpectedListing(const std::vector<uint8_t>& bytes,
                            const cctz::time_zone& zone) {
  std::string text;
  data d;
  for (size_t at = 0; at + kRecordSize <= bytes.size(); at += kRecordSize) {
    Decode(bytes.data() + at, &d);
    text += ReferenceLine(d, zone);
  }
  return text;
}

// Every write carries whole blocks of 4096 bytes (several at once, when
// there are), except a final one with the rest, under 4096 bytes; no write
// at all for an empty text.
void ExpectBlockWrites(const std::vector<size_t>& writes, size_t total) {
  size_t sum = 0;
  for (size_t i = 0; i < writes.size(); ++i) {
    sum += writes[i];
    if (i + 1 == writes.size() && total % 4096 != 0) {
      EXPECT_EQ(writes[i], total % 4096) << "the final write";
    } else if (writes[i] == 0 || writes[i] % 4096 != 0) {
      ADD_FAILURE() << "write " << i << " of " << writes.size() << " has "
                    << writes[i] << " bytes, not whole blocks of 4096";
      return;
    }
  }
  EXPECT_EQ(sum, total);
}

TEST(Print, BlockSize) { EXPECT_EQ(kListingBlock, 4096u); }

TEST(Print, OneLinePerRecordInBlocks) {
  const cctz::time_zone berlin = LoadLocalZone("Europe/Berlin");
  for (size_t n : {0, 1, 8, 97, 1000, 16383, 16384, 16385, 40000}) {
    SCOPED_TRACE(std::to_string(n) + " records");
    const std::vector<uint8_t> bytes = RecordBytes(n, static_cast<uint32_t>(n));
    const std::string want = ExpectedListing(bytes, berlin);
    WatchedFile file;
    const Status s = print(Stream(bytes), file.fd(), file.path(), berlin);
    EXPECT_TRUE(s.ok()) << s.message();
    const std::string got = file.Contents();
    EXPECT_EQ(std::count(got.begin(), got.end(), '\n'), static_cast<long>(n));
    EXPECT_TRUE(got == want) << "listing differs from the reference lines";
    ExpectBlockWrites(g_writes, want.size());
  }
}

TEST(Print, TextThatFillsBlocksExactly) {
  // 86 lines of 40 bytes and 16 of 41 make 4096 bytes.
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 2 * 102; ++i) {
    uint8_t r[16] = {};
    if (i % 102 >= 86) r[6] = 0xA0, r[7] = 0x86, r[8] = 0x01;  // 100000: 10.0000
    bytes.insert(bytes.end(), r, r + 16);
  }
  WatchedFile file;
  ASSERT_TRUE(print(Stream(bytes), file.fd(), file.path(), cctz::utc_time_zone()).ok());
  EXPECT_EQ(file.Contents().size(), 8192u);
  ExpectBlockWrites(g_writes, 8192);
}

TEST(Print, StreamInParts) {
  // A record may straddle parts, and parts may be empty.
  const std::vector<uint8_t> bytes = RecordBytes(300, 3);
  const std::string want = ExpectedListing(bytes, cctz::utc_time_zone());
  std::mt19937 rng(11);
  for (int round = 0; round < 10; ++round) {
    std::vector<ByteStream> parts;
    for (size_t at = 0; at < bytes.size();) {
      const size_t n = std::min<size_t>(rng() % (round < 5 ? 40 : 700), bytes.size() - at);
      parts.emplace_back();
      ASSERT_TRUE(parts.back().Append(bytes.data() + at, n).ok());
      at += n;
    }
    SCOPED_TRACE(std::to_string(parts.size()) + " parts");
    WatchedFile file;
    ASSERT_TRUE(print(parts, file.fd(), file.path(), cctz::utc_time_zone()).ok());
    ASSERT_TRUE(file.Contents() == want);
  }
}

TEST(Print, StreamEndingInsideARecord) {
  struct Case {
    size_t records;
    size_t extra;  // bytes of a last, incomplete record
  };
  for (const Case& c : {Case{0, 1}, Case{1, 5}, Case{1, 15}, Case{40000, 3}}) {
    SCOPED_TRACE(std::to_string(c.records) + " records + " + std::to_string(c.extra));
    std::vector<uint8_t> bytes = RecordBytes(c.records + 1, 5);
    bytes.resize(c.records * 16 + c.extra);
    WatchedFile file;
    const Status s = print(Stream(bytes), file.fd(), file.path(), cctz::utc_time_zone());
    EXPECT_EQ(s.message(), "unexpected EOF");
    EXPECT_FALSE(s.ok());
    // The lines of the whole records before it are written.
    EXPECT_TRUE(file.Contents() == ExpectedListing(bytes, cctz::utc_time_zone()));
  }
}

TEST(Print, WriteErrorOnDevFull) {
  for (size_t n : {1, 40000}) {
    SCOPED_TRACE(n);
    const int fd = open("/dev/full", O_WRONLY);
    ASSERT_GE(fd, 0);
    const Status s = print(Stream(RecordBytes(n, 1)), fd, "/dev/full", cctz::utc_time_zone());
    close(fd);
    EXPECT_FALSE(s.ok());
    EXPECT_EQ(s.message(), "write /dev/full: no space left on device");
  }
}

TEST(Print, NoMoreWritesAfterAFailedOne) {
  WatchedFile file;
  g_fail_writes = true;
  const Status s = print(Stream(RecordBytes(40000, 2)), file.fd(), "out.txt",
                         cctz::utc_time_zone());
  EXPECT_EQ(s.message(), "write out.txt: no space left on device");
  EXPECT_EQ(g_writes.size(), 1u);
}

// Text handed to the writer needs kListingBlock bytes of scratch room
// before it.
struct Text {
  explicit Text(const std::string& s) : buf(kListingBlock + s.size()) {
    std::copy(s.begin(), s.end(), buf.begin() + kListingBlock);
  }
  char* data() { return buf.data() + kListingBlock; }
  std::vector<char> buf;
};

TEST(ListingWriter, BlocksWhateverThePieces) {
  const size_t sizes[] = {1, 4094, 1, 4096, 5000, 10, 8192, 3, 4093, 0, 7};
  WatchedFile file;
  ListingWriter bw(file.fd(), file.path());
  std::string want;
  char next = 'a';
  for (size_t n : sizes) {
    std::string piece;
    for (size_t i = 0; i < n; ++i) piece.push_back(next = next == 'z' ? 'a' : next + 1);
    want += piece;
    Text text(piece);
    bw.Put(text.data(), piece.size());
    // Only whole blocks have gone out.
    EXPECT_EQ(file.Contents(), want.substr(0, want.size() / 4096 * 4096));
  }
  EXPECT_TRUE(bw.Flush().ok());
  EXPECT_EQ(file.Contents(), want);
  ExpectBlockWrites(g_writes, want.size());
  // A second flush writes nothing.
  EXPECT_TRUE(bw.Flush().ok());
  ExpectBlockWrites(g_writes, want.size());
}

TEST(ListingWriter, KeepsTheFirstErrorAndWritesNothingMore) {
  WatchedFile file;
  ListingWriter bw(file.fd(), "listing.txt");
  g_fail_writes = true;
  Text big(std::string(5000, 'x'));
  bw.Put(big.data(), 5000);
  EXPECT_EQ(bw.status().message(), "write listing.txt: no space left on device");
  const size_t calls = g_writes.size();
  EXPECT_EQ(calls, 1u);
  g_fail_writes = false;
  Text more(std::string(9000, 'y'));
  bw.Put(more.data(), 9000);
  const Status s = bw.Flush();
  EXPECT_EQ(s.message(), "write listing.txt: no space left on device");
  EXPECT_EQ(g_writes.size(), calls);
  EXPECT_EQ(file.Contents(), "");
}

}  // namespace
}  // namespace conv
