#include "dump_reader.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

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

namespace {

// Parses the dump text that read(buf, n) yields (the count read, 0 at the
// end, -1 with errno on failure). Stops early, with OK, once *stop is set.
template <typename Read>
Status ParseText(Read&& read, std::string_view path, ByteStream* b,
                 WarningSink* sink, ScanPath scan,
                 const std::atomic<bool>* stop = nullptr) {
  // Room for one read plus the unfinished piece carried over from the last.
  std::unique_ptr<char[]> buf(new char[kPieceSize + kReadBlock]);
  size_t carry = 0;
  Status status;
  auto on_piece = [&](const char* p, size_t n) {
    if (status.ok()) status = ParseLine(std::string_view(p, n), b, sink, scan);
  };
  for (;;) {
    if (stop != nullptr && stop->load(std::memory_order_relaxed)) {
      return Status::OK();
    }
    const long r = read(buf.get() + carry, kReadBlock);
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

// Reads fd from offset at up to offset end (or its end of file), positionally.
class RangeRead {
 public:
  RangeRead(int fd, uint64_t at, uint64_t end) : fd_(fd), at_(at), end_(end) {}
  long operator()(char* buf, size_t n) {
    if (at_ >= end_) return 0;
    if (n > end_ - at_) n = static_cast<size_t>(end_ - at_);
    const long r = PreadSome(fd_, buf, n, at_);
    if (r > 0) at_ += static_cast<uint64_t>(r);
    return r;
  }

 private:
  int fd_;
  uint64_t at_, end_;
};

// The warnings of the dump's second half, read while the first half is still
// being read: held back until the first half's warnings are out, then
// passed on directly. When too many pile up, the reader waits.
class HeldWarnings : public WarningSink {
 public:
  explicit HeldWarnings(WarningSink* out) : out_(out) {}

  void Warn(std::string_view message) override {
    std::unique_lock<std::mutex> lock(mu_);
    if (!released_ && held_bytes_ >= kMaxHeldBytes) {
      cv_.wait(lock, [this] { return released_ || discarded_; });
    }
    if (discarded_) return;
    if (released_) {
      lock.unlock();
      out_->Warn(message);
      return;
    }
    held_.emplace_back(message);
    held_bytes_ += message.size() + sizeof(std::string);
  }

  // Passes on what is held; later warnings go straight through.
  void Release() {
    std::lock_guard<std::mutex> lock(mu_);
    for (const std::string& m : held_) out_->Warn(m);
    held_.clear();
    released_ = true;
    cv_.notify_all();
  }

  // Drops what is held and all later warnings.
  void Discard() {
    std::lock_guard<std::mutex> lock(mu_);
    held_.clear();
    discarded_ = true;
    cv_.notify_all();
  }

 private:
  static constexpr size_t kMaxHeldBytes = 8 << 20;

  WarningSink* out_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> held_;
  size_t held_bytes_ = 0;
  bool released_ = false;
  bool discarded_ = false;
};

// The offset just after the first line feed at or after at, if one lies
// within a short look-ahead; 0 otherwise.
uint64_t LineStartAfter(int fd, uint64_t at, uint64_t size) {
  constexpr size_t kLookAhead = 64 * 1024;
  char buf[kLookAhead];
  RangeRead read(fd, at, size);
  const long r = read(buf, sizeof buf);
  if (r <= 0) return 0;
  const void* lf = memchr(buf, '\n', static_cast<size_t>(r));
  if (lf == nullptr) return 0;
  return at + static_cast<uint64_t>(static_cast<const char*>(lf) - buf) + 1;
}

}  // namespace

Status parse(int fd, std::string_view path, ByteStream* b, WarningSink* sink,
             ScanPath scan) {
  return ParseText([fd](char* buf, size_t n) { return ReadSome(fd, buf, n); },
                   path, b, sink, scan);
}

Status ParseFile(int fd, std::string_view path, std::vector<ByteStream>* parts,
                 WarningSink* sink, ScanPath scan,
                 uint64_t parallel_threshold) {
  parts->clear();
  struct stat st;
  const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  const uint64_t size = regular ? static_cast<uint64_t>(st.st_size) : 0;
  const uint64_t split = size >= parallel_threshold
                             ? LineStartAfter(fd, size / 2, size)
                             : 0;
  if (split == 0 || split >= size) {
    parts->resize(1);
    // At most one byte per two characters of dump text. Only a hint: when
    // that much cannot be reserved, the stream grows as it fills.
    if (regular) (*parts)[0].Reserve(size / 2 + 1);
    return parse(fd, path, &(*parts)[0], sink, scan);
  }

  // Two halves at once, split at a line start, which cuts no piece.
  parts->resize(2);
  ByteStream& first = (*parts)[0];
  ByteStream& second = (*parts)[1];
  first.Reserve(split / 2 + 1);
  second.Reserve((size - split) / 2 + 1);
  HeldWarnings held(sink);
  std::atomic<bool> stop{false};
  Status second_status;
  std::thread reader;
  try {
    reader = std::thread([&] {
      second_status = ParseText(RangeRead(fd, split, UINT64_MAX), path,
                                &second, &held, scan, &stop);
    });
  } catch (const std::system_error&) {
    // No second thread to be had: read it all on this one.
    parts->resize(1);
    return parse(fd, path, &(*parts)[0], sink, scan);
  }
  const Status first_status =
      ParseText(RangeRead(fd, 0, split), path, &first, sink, scan);
  if (first_status.ok()) {
    held.Release();
  } else {
    stop = true;
    held.Discard();
  }
  reader.join();
  return first_status.ok() ? second_status : first_status;
}

}  // namespace conv
