#include "engine.h"

#include <sys/mman.h>

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "batch.h"
#include "held_records.h"
#include "record.h"

namespace conv {

namespace {

// Batches in flight.
constexpr size_t kSlots = 4;

// Threads, the calling one included.
constexpr int kThreads = 2;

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

 private:
  static size_t RoundUp(size_t n, size_t unit) { return (n + unit - 1) / unit * unit; }
  static constexpr size_t kLargePage = 2 << 20;
  char* base_;
  size_t size_;
  size_t used_ = 0;
};

// What a run of the batches does.
enum class Phase {
  kStream,  // read, parse, stitch, prepare and write
  kGather,  // read, parse and stitch, gathering the records (hold)
  kList,    // prepare and write the gathered records (hold)
};

// A batch in the ring, with where it stands.
struct Slot {
  Slot(char* storage, size_t part, size_t text_per_record, std::unique_ptr<Prepared> p)
      : batch(storage, part, text_per_record, std::move(p)) {}
  Batch batch;
  bool parsed = false;
  bool prepared = false;
};

class Engine {
 public:
  explicit Engine(const Conversion& c)
      : c_(c),
        part_(c.dump->max_part()),
        text_per_record_(c.format->TextPerRecord()),
        arena_(kSlots * Batch::Room(part_, text_per_record_)),
        held_(c.hold ? std::make_unique<HeldRecords>(c.held_in_memory) : nullptr),
        stitcher_(held_.get()),
        turns_(c) {
    for (auto& slot : slots_) {
      slot = std::make_unique<Slot>(arena_.Take(Batch::Room(part_, text_per_record_)),
                                    part_, text_per_record_,
                                    c.format->NewPrepared(Batch::MaxRecords(part_)));
    }
    for (auto& f : formatters_) f = c.format->NewFormatter();
  }

  Outcome Run() {
    Outcome o;
    if (c_.hold) {
      RunPhase(Phase::kGather);
      o.read = c_.dump->error();
      o.held = held_->status();
      if (!o.read.ok() || !o.held.ok()) return o;
      RunPhase(Phase::kList);
      o.held = held_->status();
      if (!o.held.ok()) return o;
    } else {
      RunPhase(Phase::kStream);
      o.read = c_.dump->error();
      if (!o.read.ok()) return o;
    }
    o.partial = stitcher_.carry() != 0;
    o.format = turns_.Finish();
    return o;
  }

 private:
  // Runs the batches of one phase on this thread and a helper, or on this
  // thread alone when no helper can be started.
  void RunPhase(Phase phase) {
    phase_ = phase;
    filled_ = parse_claimed_ = stitched_ = prepare_claimed_ = turned_ = 0;
    input_done_ = false;
    std::thread helper;
    try {
      helper = std::thread([this] { Work(1); });
    } catch (const std::system_error&) {
      // No thread to be had: the work is all this thread's.
    }
    Work(0);
    if (helper.joinable()) helper.join();
    if (failure_) std::rethrow_exception(failure_);
  }

  // ---- The stages, beyond those of batch.h ----

  // Fills b with the next part of the text, or the next run of held
  // records; false when there is none.
  bool Fill(Batch* b) {
    if (phase_ == Phase::kList) return ReadBack(held_.get(), &listed_, b);
    b->text_size = c_.dump->Next(b->text);
    return b->text_size > 0;
  }

  // ---- Scheduling ----

  Slot& SlotOf(uint64_t n) { return *slots_[n % kSlots]; }

  // One thread's share: whatever stage can go on, the ordered ones first,
  // until every batch has had its turn or a thread has failed. Batches are
  // numbered from 0: [turned_, filled_) are in the ring.
  void Work(int thread) {
    BatchFormatter* const formatter = formatters_[thread].get();
    std::unique_lock<std::mutex> lock(mu_, std::defer_lock);
    try {
      lock.lock();
      while (!failure_ && !(input_done_ && turned_ == filled_)) {
        if (!filling_ && !input_done_ && filled_ - turned_ < kSlots) {
          Slot& s = SlotOf(filled_);
          filling_ = true;
          s.parsed = s.prepared = false;
          lock.unlock();
          const bool got = Fill(&s.batch);
          lock.lock();
          filling_ = false;
          if (got) {
            ++filled_;
          } else {
            input_done_ = true;
          }
        } else if (!stitching_ && stitched_ < filled_ && SlotOf(stitched_).parsed) {
          Slot& s = SlotOf(stitched_);
          stitching_ = true;
          lock.unlock();
          if (phase_ != Phase::kList) stitcher_.Stitch(&s.batch);
          lock.lock();
          stitching_ = false;
          ++stitched_;
        } else if (!turning_ && turned_ < stitched_ && SlotOf(turned_).prepared) {
          Slot& s = SlotOf(turned_);
          turning_ = true;
          lock.unlock();
          turns_.Take(&s.batch, phase_ != Phase::kGather);
          lock.lock();
          turning_ = false;
          ++turned_;
        } else if (prepare_claimed_ < stitched_) {
          Slot& s = SlotOf(prepare_claimed_++);
          lock.unlock();
          if (phase_ != Phase::kGather) {
            Prepare(&s.batch, formatter, turns_.text_wanted());
          }
          lock.lock();
          s.prepared = true;
        } else if (parse_claimed_ < filled_) {
          Slot& s = SlotOf(parse_claimed_++);
          lock.unlock();
          if (phase_ != Phase::kList) Parse(&s.batch, c_.scan);
          lock.lock();
          s.parsed = true;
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
  const size_t part_;
  const size_t text_per_record_;
  Phase phase_ = Phase::kStream;

  Arena arena_;
  std::unique_ptr<Slot> slots_[kSlots];
  std::unique_ptr<BatchFormatter> formatters_[kThreads];

  std::mutex mu_;
  std::condition_variable cv_;
  // Guarded by mu_: how many batches have passed each stage, or been
  // claimed for it; which ordered stage is taken; the first failure.
  uint64_t filled_ = 0, parse_claimed_ = 0, stitched_ = 0, prepare_claimed_ = 0,
           turned_ = 0;
  bool filling_ = false, stitching_ = false, turning_ = false;
  bool input_done_ = false;
  std::exception_ptr failure_;

  // With hold, the byte stream: the stitching thread's while gathering, the
  // filling thread's while listing, with the records listed so far.
  std::unique_ptr<HeldRecords> held_;
  uint64_t listed_ = 0;
  // The stitching thread's own.
  Stitcher stitcher_;
  // The turn's own.
  Turns turns_;
};

}  // namespace

Outcome ConvertOnTwoCores(const Conversion& c) { return Engine(c).Run(); }

}  // namespace conv
