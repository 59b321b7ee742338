#include "listing.h"

#include <errno.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "record.h"
#include "sys.h"

namespace conv {

namespace {

// Records are formatted in chunks of this many, each into its own buffer.
constexpr size_t kChunkRecords = 16384;
constexpr size_t kChunkBuffer = kListingBlock + kChunkRecords * kFormatRoom;

// Chunk buffers in flight when two threads format.
constexpr size_t kSlots = 4;

// The whole records of a byte stream held in several parts.
class Records {
 public:
  explicit Records(std::span<const ByteStream> parts) {
    uint64_t total = 0;
    for (const ByteStream& part : parts) {
      if (part.size() == 0) continue;
      parts_.push_back({part.data(), part.size(), total});
      total += part.size();
    }
    count_ = total / kRecordSize;
    partial_ = total % kRecordSize != 0;
  }

  size_t count() const { return count_; }

  // True when the stream ends inside a record.
  bool partial() const { return partial_; }

  // Calls fn(const uint8_t* record) for records [first, last).
  template <typename Fn>
  void ForEach(size_t first, size_t last, Fn&& fn) const {
    uint64_t at = static_cast<uint64_t>(first) * kRecordSize;
    size_t part = 0;
    while (parts_[part].start + parts_[part].size <= at) ++part;
    size_t left = last - first;
    while (left > 0) {
      const Part& p = parts_[part];
      const uint64_t offset = at - p.start;
      const size_t inside = static_cast<size_t>((p.size - offset) / kRecordSize);
      const size_t n = std::min(left, inside);
      const uint8_t* r = p.data + offset;
      for (size_t i = 0; i < n; ++i, r += kRecordSize) fn(r);
      at += n * kRecordSize;
      left -= n;
      if (left == 0) break;
      if (at == p.start + p.size) {
        ++part;
        continue;
      }
      // A record that straddles parts: gather it.
      uint8_t record[kRecordSize];
      size_t have = 0;
      while (have < kRecordSize) {
        const Part& q = parts_[part];
        const size_t take = static_cast<size_t>(
            std::min<uint64_t>(kRecordSize - have, q.start + q.size - at));
        std::memcpy(record + have, q.data + (at - q.start), take);
        have += take;
        at += take;
        if (at == q.start + q.size) ++part;
      }
      fn(record);
      --left;
    }
  }

 private:
  struct Part {
    const uint8_t* data;
    size_t size;
    uint64_t start;  // offset in the whole stream
  };
  std::vector<Part> parts_;
  size_t count_ = 0;
  bool partial_ = false;
};

// Formats the records of chunk index into buf (after its scratch room);
// returns the text's size.
size_t FormatChunk(const Records& records, size_t index, LineFormatter* f,
                   char* buf) {
  const size_t first = index * kChunkRecords;
  const size_t last = std::min(first + kChunkRecords, records.count());
  char* const text = buf + kListingBlock;
  char* out = text;
  data d;
  records.ForEach(first, last, [&](const uint8_t* r) {
    Decode(r, &d);
    out = f->Format(d, out);
  });
  return static_cast<size_t>(out - text);
}

// Formats chunks on this thread and one more, and writes them in order.
class TwoThreadListing {
 public:
  TwoThreadListing(const Records& records, size_t chunks,
                   const cctz::time_zone& zone, ListingWriter* bw)
      : records_(records), chunks_(chunks), zone_(zone), bw_(bw) {
    for (Slot& s : slots_) s.buf.reset(new char[kChunkBuffer]);
  }

  void Run() {
    std::thread helper;
    try {
      helper = std::thread([this] { Work(/*writer=*/false); });
    } catch (const std::system_error&) {
      // Without a helper, the writer formats every chunk itself.
    }
    Work(/*writer=*/true);
    if (helper.joinable()) helper.join();
  }

 private:
  struct Slot {
    std::unique_ptr<char[]> buf;
    size_t size = 0;
    bool ready = false;
  };

  bool CanClaim() const {
    return next_claim_ < chunks_ && next_claim_ < next_write_ + kSlots;
  }

  // The writer thread writes each chunk as soon as it is its turn and
  // formats when it has nothing to write; the helper only formats.
  void Work(bool writer) {
    LineFormatter formatter(zone_);
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
      if (stop_ || (writer ? next_write_ == chunks_ : next_claim_ == chunks_)) {
        break;
      }
      Slot& head = slots_[next_write_ % kSlots];
      if (writer && head.ready) {
        lock.unlock();
        bw_->Put(head.buf.get() + kListingBlock, head.size);
        const bool ok = bw_->status().ok();
        lock.lock();
        head.ready = false;
        ++next_write_;
        if (!ok) stop_ = true;
        cv_.notify_all();
      } else if (CanClaim()) {
        const size_t index = next_claim_++;
        Slot& slot = slots_[index % kSlots];
        lock.unlock();
        const size_t size = FormatChunk(records_, index, &formatter, slot.buf.get());
        lock.lock();
        slot.size = size;
        slot.ready = true;
        cv_.notify_all();
      } else {
        cv_.wait(lock);
      }
    }
    if (writer) {
      stop_ = true;  // all written, or a write failed: release the helper
      cv_.notify_all();
    }
  }

  const Records& records_;
  const size_t chunks_;
  const cctz::time_zone& zone_;
  ListingWriter* const bw_;
  Slot slots_[kSlots];
  std::mutex mu_;
  std::condition_variable cv_;
  size_t next_claim_ = 0;  // the next chunk to format
  size_t next_write_ = 0;  // the next chunk to write
  bool stop_ = false;
};

}  // namespace

ListingWriter::ListingWriter(int fd, std::string_view path)
    : fd_(fd), path_(path) {}

void ListingWriter::Put(char* text, size_t n) {
  if (!status_.ok()) return;
  const size_t total = held_size_ + n;
  if (total < kListingBlock) {
    std::memcpy(held_ + held_size_, text, n);
    held_size_ = total;
    return;
  }
  char* const start = text - held_size_;
  std::memcpy(start, held_, held_size_);
  const size_t whole = total / kListingBlock * kListingBlock;
  if (!WriteAll(fd_, start, whole)) {
    status_ = PathError("write", path_, errno);
    return;
  }
  held_size_ = total - whole;
  std::memcpy(held_, start + whole, held_size_);
}

Status ListingWriter::Flush() {
  if (status_.ok() && held_size_ > 0) {
    if (!WriteAll(fd_, held_, held_size_)) {
      status_ = PathError("write", path_, errno);
    }
    held_size_ = 0;
  }
  return status_;
}

Status print(std::span<const ByteStream> parts, int fd, std::string_view path,
             const cctz::time_zone& zone) {
  const Records records(parts);
  ListingWriter bw(fd, path);
  const size_t chunks = (records.count() + kChunkRecords - 1) / kChunkRecords;
  if (chunks >= 2 && std::thread::hardware_concurrency() >= 2) {
    TwoThreadListing(records, chunks, zone, &bw).Run();
  } else {
    LineFormatter formatter(zone);
    std::unique_ptr<char[]> buf(new char[kChunkBuffer]);
    for (size_t i = 0; i < chunks && bw.status().ok(); ++i) {
      bw.Put(buf.get() + kListingBlock,
             FormatChunk(records, i, &formatter, buf.get()));
    }
  }
  Status s = bw.Flush();
  if (!s.ok()) return s;
  if (records.partial()) return Status::Error("unexpected EOF");
  return s;
}

}  // namespace conv
