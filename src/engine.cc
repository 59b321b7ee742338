#include "engine.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "byte_stream.h"
#include "record.h"

namespace conv {

namespace {

// Batches in flight.
constexpr size_t kSlots = 4;

// A batch also ends once its warnings reach this many bytes, so that a dump
// of bad lines cannot fill memory with them.
constexpr size_t kBatchWarnings = 256 << 10;

constexpr size_t kBatchRecords = kBatchBytes / kRecordSize;

// The warnings of a batch, held back until the batch's turn: the messages
// back to back in one buffer, reused from batch to batch.
class HeldWarnings : public WarningSink {
 public:
  void Warn(std::string_view message) override {
    text_.append(message);
    ends_.push_back(text_.size());
  }

  // Passes the messages on to sink, in order, and forgets them.
  void PassOn(WarningSink* sink) {
    size_t start = 0;
    for (const size_t end : ends_) {
      sink->Warn(std::string_view(text_.data() + start, end - start));
      start = end;
    }
    text_.clear();
    ends_.clear();
  }

 private:
  std::string text_;
  std::vector<size_t> ends_;
};

struct Batch {
  ByteStream bytes;  // when streaming: the bytes that the batch's lines gave
  const uint8_t* records = nullptr;  // its whole records
  size_t count = 0;
  uint64_t first = 0;  // index of records[0] in the byte stream
  HeldWarnings warnings;
  TextBuffer text;
  bool formatted = false;
};

class Engine {
 public:
  explicit Engine(const Conversion& c) : c_(c) {}

  Outcome Run() {
    Outcome o;
    if (c_.hold) {
      held_.TryReserve(c_.dump_size / 2 + 1);  // a hint only
      o.read = c_.dump->ReadAll(&held_, c_.warnings);
      if (!o.read.ok()) return o;
      held_count_ = held_.size() / kRecordSize;
    }
    std::thread helper;
    try {
      helper = std::thread([this] { Work(); });
    } catch (const std::system_error&) {
      // No second thread to be had: this one does everything.
    }
    Work();
    if (helper.joinable()) helper.join();
    if (failure_) std::rethrow_exception(failure_);
    if (!c_.hold) o.read = read_;
    o.partial = (c_.hold ? held_.size() : carry_size_) % kRecordSize != 0;
    (void)c_.output->Flush();  // its status stays with the writer
    return o;
  }

 private:
  // Fills b with the next batch; false when there is no more after it.
  bool Fill(Batch* b) {
    b->first = next_record_;
    if (c_.hold) {
      b->records = held_.data() + next_record_ * kRecordSize;
      b->count = std::min(kBatchRecords, held_count_ - next_record_);
      next_record_ += b->count;
      return next_record_ < held_count_;
    }
    // The bytes of a record cut at the end of the last batch come first.
    b->bytes.Clear();
    b->bytes.Append(carry_, carry_size_);
    read_ = c_.dump->Fill(&b->bytes, &b->warnings, kBatchBytes, kBatchWarnings);
    b->records = b->bytes.data();
    b->count = b->bytes.size() / kRecordSize;
    carry_size_ = b->bytes.size() % kRecordSize;
    if (carry_size_ > 0) {
      std::memcpy(carry_, b->records + b->count * kRecordSize, carry_size_);
    }
    next_record_ += b->count;
    return !c_.dump->done();
  }

  void Format(Batch* b, RecordFormatter* f) {
    b->text.Clear();
    // After a failed write, the text would go nowhere.
    if (output_ok_.load(std::memory_order_relaxed)) {
      f->Format(b->records, b->count, b->first, &b->text);
    }
  }

  void Drain(Batch* b) {
    b->warnings.PassOn(c_.warnings);
    c_.output->Put(&b->text);
    if (!c_.output->status().ok()) output_ok_ = false;
  }

  Batch& Slot(uint64_t n) { return slots_[n % kSlots]; }

  // One thread's share: whatever stage can go on, filling first (the one
  // stage that cannot be shared), then draining, then formatting, until all
  // batches are drained or a thread has failed.
  void Work() {
    std::unique_lock<std::mutex> lock(mu_, std::defer_lock);
    try {
      const std::unique_ptr<RecordFormatter> formatter = c_.make_formatter();
      lock.lock();
      while (!failure_ && !(input_done_ && drained_ == filled_)) {
        if (!filling_ && !input_done_ && filled_ - drained_ < kSlots) {
          Batch& b = Slot(filled_);
          filling_ = true;
          b.formatted = false;
          lock.unlock();
          const bool more = Fill(&b);
          lock.lock();
          filling_ = false;
          ++filled_;
          input_done_ = !more;
        } else if (!draining_ && drained_ < filled_ && Slot(drained_).formatted) {
          Batch& b = Slot(drained_);
          draining_ = true;
          lock.unlock();
          Drain(&b);
          lock.lock();
          draining_ = false;
          ++drained_;
        } else if (claimed_ < filled_) {
          Batch& b = Slot(claimed_++);
          lock.unlock();
          Format(&b, formatter.get());
          lock.lock();
          b.formatted = true;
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

  std::mutex mu_;
  std::condition_variable cv_;
  Batch slots_[kSlots];
  // Batches are numbered from 0: [drained_, filled_) are in the ring, and
  // [claimed_, filled_) wait to be formatted. Guarded by mu_.
  uint64_t filled_ = 0, claimed_ = 0, drained_ = 0;
  bool filling_ = false, draining_ = false, input_done_ = false;
  std::exception_ptr failure_;

  // The filling thread's own (the one that holds filling_).
  uint64_t next_record_ = 0;
  uint8_t carry_[kRecordSize];
  size_t carry_size_ = 0;
  Status read_;
  ByteStream held_;  // the whole byte stream, with hold
  size_t held_count_ = 0;

  std::atomic<bool> output_ok_{true};
};

}  // namespace

Outcome ConvertOnTwoCores(const Conversion& c) { return Engine(c).Run(); }

}  // namespace conv
