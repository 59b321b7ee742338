/*
 * Takes dump text through the fixed storage of a batch. Parse() leaves a gap of kRecordSize bytes
 * before the bytes of the lines, and Stitch() fills its end with the tail of the batch before, so
 * that whole records lie in one run. Prepare() reads that run in place and Take() uses the text
 * and notes, so a batch can be parsed anew only after its turn. ReadBack() replaces the first two
 * stages for held records.
 */
#include "batch.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "line_parser.h"

namespace conv {

namespace {

// Up to a multiple of 64, which spaces the three areas of a batch's storage: 65 gives 128, 64
// stays 64.
size_t RoundUp(size_t n) { return (n + 63) / 64 * 64; }

// Room for a carried record, then for the larger of what part characters can give (one byte for
// two) and the kBatchRecords records that ReadBack() may ask for.
size_t BytesRoom(size_t part) {
  return kRecordSize + std::max(part / 2, kBatchRecords * kRecordSize);
}

// Room for the text of a batch's records, after the writer's scratch room.
size_t TextRoom(size_t part, size_t text_per_record) {
  return kBlock + Batch::MaxRecords(part) * text_per_record + kTextSlack;
}

// Passes on the warnings of a batch's turn in dump order: those of its lines,
// held since parse, and the format's about its records.
class TurnWarnings : public RecordWarnings {
 public:
  TurnWarnings(const Batch& b, WarningSink* sink, std::string* message)
      : b_(b), sink_(sink), message_(message) {}

  void Warn(uint64_t record, std::string_view message) override {
    LinesBefore(record);
    sink_->Warn(message);
  }

  // The warnings of the lines that come before the one completing record
  // (its last byte): every line that starts after the bytes of the records
  // before record.
  void LinesBefore(uint64_t record) {
    const std::vector<HeldNote>& notes = b_.notes;
    for (; next_ < notes.size(); ++next_) {
      const HeldNote& n = notes[next_];
      // The index of the record that the line starts in. With first 10, carry_in 5, bytes_before
      // 27 and records of 16 bytes it is 10 + 32 / 16 = 12, so the line waits for a warning about
      // record 12 or later.
      const uint64_t complete =
          b_.records.first + (b_.carry_in + n.bytes_before) / kRecordSize;
      if (complete > record) return;
      const LineNote note = n.pairs == HeldNote::kNoSpan
                                ? LineNote{LineNote::kNoSpan, 0}
                                : LineNote{LineNote::kPairs, n.pairs};
      WarningText(std::string_view(b_.text + n.offset, n.length), note, message_);
      sink_->Warn(*message_);
    }
  }

  void Rest() { LinesBefore(UINT64_MAX); }

 private:
  const Batch& b_;
  WarningSink* sink_;
  std::string* message_;
  size_t next_ = 0;
};

}  // namespace

size_t Batch::MaxRecords(size_t part) { return BytesRoom(part) / kRecordSize; }

size_t Batch::Room(size_t part, size_t text_per_record) {
  return RoundUp(part) + RoundUp(BytesRoom(part)) +
         RoundUp(TextRoom(part, text_per_record));
}

Batch::Batch(char* storage, size_t part, size_t text_per_record,
             std::unique_ptr<Prepared> p)
    : text(storage),
      bytes(reinterpret_cast<uint8_t*>(storage + RoundUp(part)), BytesRoom(part)),
      prepared(std::move(p)),
      text_out(storage + RoundUp(part) + RoundUp(BytesRoom(part)),
               TextRoom(part, text_per_record)) {}

void Parse(Batch* b, ScanPath scan) {
  b->notes.clear();
  b->bytes.Clear();
  b->bytes.Commit(kRecordSize);
  const char* text = b->text;
  ParseText(text, b->text_size, &b->bytes, scan,
            [&](std::string_view line, LineNote note) {
              // The line's own bytes are in already.
              const size_t before = b->bytes.size() - kRecordSize -
                                    (note.kind == LineNote::kPairs ? note.pairs : 0);
              b->notes.push_back(HeldNote{
                  static_cast<uint32_t>(line.data() - text),
                  static_cast<uint16_t>(line.size()),
                  note.kind == LineNote::kNoSpan ? HeldNote::kNoSpan : note.pairs,
                  static_cast<uint32_t>(before)});
            });
}

void Stitcher::Stitch(Batch* b) {
  // With 5 bytes carried and 30 of its own, start is at offset 11 of the buffer; the 35 bytes make
  // two records of 16 and leave 3 to carry. carry_size_ stays below kRecordSize, so start never
  // falls before the buffer.
  uint8_t* start = b->bytes.mutable_data() + kRecordSize - carry_size_;
  if (carry_size_ > 0) std::memcpy(start, carry_, carry_size_);
  const size_t size = carry_size_ + b->bytes.size() - kRecordSize;
  b->carry_in = carry_size_;
  b->records = Records{start, size / kRecordSize, next_record_};
  carry_size_ = size % kRecordSize;
  if (carry_size_ > 0) {
    std::memcpy(carry_, start + b->records.count * kRecordSize, carry_size_);
  }
  next_record_ += b->records.count;
  if (held_ != nullptr) held_->Append(start, b->records.count);
}

bool ReadBack(HeldRecords* held, uint64_t* next, Batch* b) {
  if (*next == held->count() || !held->status().ok()) return false;
  // Without text and notes, the batch's turn adds nothing to the totals in dump_.
  b->text_size = 0;
  b->notes.clear();
  b->carry_in = 0;
  if (!held->Read(*next, kBatchRecords, b->bytes.mutable_data(), &b->records)) {
    return false;
  }
  *next += b->records.count;
  return true;
}

void Prepare(Batch* b, BatchFormatter* f, bool text) {
  b->text_out.Clear();
  f->Prepare(b->records, b->prepared.get(), text ? &b->text_out : nullptr);
}

void Turns::Take(Batch* b, bool write) {
  dump_.text_bytes += b->text_size;
  for (const HeldNote& n : b->notes) {
    ++(n.pairs == HeldNote::kNoSpan ? dump_.lines_without_data
                                    : dump_.lines_of_other_length);
  }
  TurnWarnings warnings(*b, c_.warnings, &message_);
  if (write) {
    const Status s = c_.format->Write(b->prepared.get(),
                                      text_wanted() ? &b->text_out : nullptr,
                                      &warnings);
    // The first error stays. Later turns still call Write(), but without text, so the format can
    // go on warning.
    if (format_error_.ok()) format_error_ = s;
    if (!format_error_.ok() || !c_.output->status().ok()) {
      text_wanted_.store(false, std::memory_order_relaxed);
    }
  }
  warnings.Rest();
}

Status Turns::Finish() {
  // While text is wanted there is no format error to overwrite. If only the output failed,
  // Finish() is skipped and the failure shows in the output's status, not in the result.
  if (text_wanted()) format_error_ = c_.format->Finish(dump_);
  if (format_error_.ok()) (void)c_.output->Flush();  // its status stays with it
  return format_error_;
}

}  // namespace conv
