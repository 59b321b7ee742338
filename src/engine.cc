#include "engine.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "byte_stream.h"
#include "pipeline.h"
#include "record.h"

namespace conv {

namespace {

// Batches in flight.
constexpr size_t kSlots = 4;

// A warning held in a batch until its turn: the place of its line in the
// batch's text, and what to say.
struct HeldNote {
  uint32_t offset;
  uint16_t length;  // a piece is at most 4096 bytes
  uint16_t pairs;   // kNoSpan for a line without a data span
  static constexpr uint16_t kNoSpan = UINT16_MAX;
};

// One mapping for the buffers of all batches, in large pages where the
// system has them: a few page faults fill it, and one call frees it.
class Arena {
 public:
  explicit Arena(size_t size) : size_(RoundUp(size, kLargePage)) {
    void* p = mmap(nullptr, size_, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    madvise(p, size_, MADV_HUGEPAGE);
    base_ = static_cast<char*>(p);
  }
  ~Arena() { munmap(base_, size_); }
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  // The next n bytes.
  char* Take(size_t n) {
    char* p = base_ + used_;
    used_ += RoundUp(n, 64);
    return p;
  }

  static size_t RoundUp(size_t n, size_t unit) { return (n + unit - 1) / unit * unit; }

 private:
  static constexpr size_t kLargePage = 2 << 20;
  char* base_;
  size_t size_;
  size_t used_ = 0;
};

struct Batch {
  // Buffers in the arena: the text of a part of the dump; the bytes of
  // its lines, after kRecordSize bytes of room for those of a record cut at
  // the end of the batch before (a line gives at most one byte for two
  // characters); room for the text of its records, which a formatter may
  // outgrow.
  static size_t Room(size_t part) {
    return Arena::RoundUp(part, 64) + Arena::RoundUp(BytesRoom(part), 64) +
           Arena::RoundUp(OutputRoom(part), 64);
  }
  static size_t BytesRoom(size_t part) { return kRecordSize + part / 2; }
  static size_t OutputRoom(size_t part) { return kBlock + 4 * BytesRoom(part); }

  Batch(Arena* arena, size_t part)
      : text(arena->Take(part)),
        bytes(reinterpret_cast<uint8_t*>(arena->Take(BytesRoom(part))), BytesRoom(part)),
        output(arena->Take(OutputRoom(part)), OutputRoom(part)) {}

  char* text;
  size_t text_size = 0;
  std::vector<HeldNote> notes;
  ByteStream bytes;
  const uint8_t* records = nullptr;  // its whole records
  size_t count = 0;
  uint64_t first = 0;  // index of records[0] in the byte stream
  TextBuffer output;
  TextBuffer aside;  // what an in-order formatter prepared
  bool parsed = false;
  bool prepared = false;
  bool formatted = false;
};

// What a run of the batches does.
enum class Phase {
  kStream,    // read, parse, format and write
  kGather,    // read and parse, gathering the bytes (hold)
  kList,      // format and write the gathered records (hold)
};

class Engine {
 public:
  explicit Engine(const Conversion& c)
      : c_(c), arena_(kSlots * Batch::Room(c.dump->max_part())) {
    for (auto& slot : slots_) slot = std::make_unique<Batch>(&arena_, c.dump->max_part());
  }

  Outcome Run() {
    Outcome o;
    first_ = c_.make_formatter();
    in_order_ = first_->InOrder();
    if (!c_.hold) {
      if (!RunPhase(Phase::kStream)) return ConvertPlain(c_);
      o.read = c_.dump->error();
      o.partial = carry_size_ != 0;
    } else {
      gathered_.TryReserve(c_.dump_size / 2 + 1);  // a hint only
      if (!RunPhase(Phase::kGather)) return ConvertPlain(c_);
      o.read = c_.dump->error();
      if (!o.read.ok()) return o;
      gathered_count_ = gathered_.size() / kRecordSize;
      o.partial = carry_size_ != 0;
      next_record_ = 0;
      if (!RunPhase(Phase::kList)) {
        // No second thread this time: list the records on this one.
        Batch& b = Slot(0);
        while (Fill(&b)) {
          Format(&b, first_.get());
          if (in_order_) FormatInOrder(&b);
          Drain(&b);
        }
      }
    }
    TextBuffer rest;
    o.finish = first_->Finish(&rest);
    c_.output->Put(&rest);
    (void)c_.output->Flush();  // its status stays with the writer
    return o;
  }

 private:
  // Runs the batches of one phase on this thread and a helper; false when no
  // helper could be started (and nothing was done).
  bool RunPhase(Phase phase) {
    phase_ = phase;
    filled_ = parse_claimed_ = stitched_ = format_claimed_ = ordered_ = drained_ = 0;
    input_done_ = false;
    std::thread helper;
    try {
      helper = std::thread([this] { Work(nullptr); });
    } catch (const std::system_error&) {
      return false;
    }
    Work(first_.get());
    helper.join();
    if (failure_) std::rethrow_exception(failure_);
    return true;
  }

  // ---- The stages ----

  // Fills b with the next batch; false when there is none.
  bool Fill(Batch* b) {
    b->first = next_record_;
    b->notes.clear();
    if (phase_ == Phase::kList) {
      if (next_record_ == gathered_count_) return false;
      b->records = gathered_.data() + next_record_ * kRecordSize;
      b->count = std::min(kBatchRecords, gathered_count_ - next_record_);
      next_record_ += b->count;
      return true;
    }
    b->text_size = c_.dump->Next(b->text);
    return b->text_size > 0;
  }

  void Parse(Batch* b) {
    b->bytes.Clear();
    b->bytes.Commit(kRecordSize);
    const char* text = b->text;
    ParseText(text, b->text_size, &b->bytes, c_.scan,
              [&](std::string_view line, LineNote note) {
                b->notes.push_back(HeldNote{
                    static_cast<uint32_t>(line.data() - text),
                    static_cast<uint16_t>(line.size()),
                    note.kind == LineNote::kNoSpan ? HeldNote::kNoSpan : note.pairs});
              });
  }

  // Puts the bytes of a record cut at the end of the batch before in front
  // of b's, and keeps those of a record cut at b's end for the next.
  void Stitch(Batch* b) {
    uint8_t* start = b->bytes.mutable_data() + kRecordSize - carry_size_;
    if (carry_size_ > 0) std::memcpy(start, carry_, carry_size_);
    const size_t size = carry_size_ + b->bytes.size() - kRecordSize;
    b->first = next_record_;
    b->records = start;
    b->count = size / kRecordSize;
    carry_size_ = size % kRecordSize;
    if (carry_size_ > 0) {
      std::memcpy(carry_, start + b->count * kRecordSize, carry_size_);
    }
    next_record_ += b->count;
    if (phase_ == Phase::kGather) gathered_.Append(start, b->count * kRecordSize);
  }

  // Formats b with f; for an in-order formatter, prepares it.
  void Format(Batch* b, RecordFormatter* f) {
    b->output.Clear();
    b->aside.Clear();
    // After a failed write, the text would go nowhere.
    if (phase_ == Phase::kGather || !output_ok_.load(std::memory_order_relaxed)) return;
    if (in_order_) {
      first_->Prepare(b->records, b->count, b->first, &b->aside);
    } else {
      f->Format(b->records, b->count, b->first, &b->output);
    }
  }

  // The in-order formatter's turn at b.
  void FormatInOrder(Batch* b) {
    if (phase_ == Phase::kGather || !output_ok_.load(std::memory_order_relaxed)) return;
    first_->FormatPrepared(b->records, b->count, b->first, b->aside, &b->output);
  }

  void Drain(Batch* b) {
    for (const HeldNote& n : b->notes) {
      const LineNote note =
          n.pairs == HeldNote::kNoSpan ? LineNote{LineNote::kNoSpan, 0}
                                       : LineNote{LineNote::kPairs, n.pairs};
      WarningText(std::string_view(b->text + n.offset, n.length), note,
                  &message_);
      c_.warnings->Warn(message_);
    }
    if (phase_ == Phase::kGather) return;
    c_.output->Put(&b->output);
    if (!c_.output->status().ok()) output_ok_ = false;
  }

  // ---- Scheduling ----

  Batch& Slot(uint64_t n) { return *slots_[n % kSlots]; }

  // One thread's share: whatever stage can go on, the ordered ones first,
  // until every batch is drained or a thread has failed. Batches are
  // numbered from 0: [drained_, filled_) are in the ring. The thread
  // formats with mine, or with a formatter of its own when mine is null.
  void Work(RecordFormatter* mine) {
    std::unique_lock<std::mutex> lock(mu_, std::defer_lock);
    try {
      std::unique_ptr<RecordFormatter> own;
      if (mine == nullptr && !in_order_) {
        own = c_.make_formatter();
        mine = own.get();
      }
      lock.lock();
      while (!failure_ && !(input_done_ && drained_ == filled_)) {
        if (!filling_ && !input_done_ && filled_ - drained_ < kSlots) {
          Batch& b = Slot(filled_);
          filling_ = true;
          b.parsed = b.prepared = b.formatted = false;
          lock.unlock();
          const bool got = Fill(&b);
          lock.lock();
          filling_ = false;
          if (got) {
            ++filled_;
          } else {
            input_done_ = true;
          }
        } else if (!stitching_ && stitched_ < filled_ && Slot(stitched_).parsed) {
          Batch& b = Slot(stitched_);
          stitching_ = true;
          lock.unlock();
          if (phase_ != Phase::kList) Stitch(&b);
          lock.lock();
          stitching_ = false;
          ++stitched_;
        } else if (in_order_ && !ordering_ && ordered_ < stitched_ &&
                   Slot(ordered_).prepared) {
          Batch& b = Slot(ordered_);
          ordering_ = true;
          lock.unlock();
          FormatInOrder(&b);
          lock.lock();
          ordering_ = false;
          ++ordered_;
          b.formatted = true;
        } else if (!draining_ && drained_ < stitched_ && Slot(drained_).formatted) {
          Batch& b = Slot(drained_);
          draining_ = true;
          lock.unlock();
          Drain(&b);
          lock.lock();
          draining_ = false;
          ++drained_;
        } else if (format_claimed_ < stitched_) {
          Batch& b = Slot(format_claimed_++);
          lock.unlock();
          Format(&b, mine);
          lock.lock();
          if (in_order_) {
            b.prepared = true;
          } else {
            b.formatted = true;
          }
        } else if (parse_claimed_ < filled_) {
          Batch& b = Slot(parse_claimed_++);
          lock.unlock();
          if (phase_ != Phase::kList) Parse(&b);
          lock.lock();
          b.parsed = true;
        } else {
          cv_.wait(lock);
          continue;
        }
        cv_.notify_all();
      }
    } catch (...) {
      if (!lock.owns_lock()) lock.lock();
      if (!failure_) failure_ = std::current_exception();
    }
    cv_.notify_all();
  }

  const Conversion& c_;
  Phase phase_ = Phase::kStream;
  // The calling thread's formatter; with in_order_, the only one, which
  // formats where the text is written.
  std::unique_ptr<RecordFormatter> first_;
  bool in_order_ = false;

  Arena arena_;
  std::unique_ptr<Batch> slots_[kSlots];

  std::mutex mu_;
  std::condition_variable cv_;
  // Guarded by mu_: how many batches have passed each stage, or been
  // claimed for it; which ordered stage is taken; the first failure.
  uint64_t filled_ = 0, parse_claimed_ = 0, stitched_ = 0, format_claimed_ = 0,
           ordered_ = 0, drained_ = 0;
  bool filling_ = false, stitching_ = false, draining_ = false, ordering_ = false;
  bool input_done_ = false;
  std::exception_ptr failure_;

  // The stitching thread's own.
  uint64_t next_record_ = 0;
  uint8_t carry_[kRecordSize];
  size_t carry_size_ = 0;
  ByteStream gathered_;  // with hold: the whole byte stream
  size_t gathered_count_ = 0;

  // The draining thread's own.
  std::string message_;

  std::atomic<bool> output_ok_{true};
};

}  // namespace

Outcome ConvertOnTwoCores(const Conversion& c) { return Engine(c).Run(); }

}  // namespace conv
