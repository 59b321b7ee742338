// The batches of a conversion and the four stages that each goes through,
// shared by both engines (conversion.h):
//
//   parse    a part of the dump text into bytes and held line warnings
//   stitch   puts the bytes of a record cut between parts back together;
//            gives the batch its whole records
//   prepare  the records into the format's prepared value and text
//   turn     the line warnings, then the format's Write(), in dump order
//
// Parse and prepare touch nothing but their batch (and one thread's
// formatter), so they may run on either thread at once. Stitch and turn
// carry state from batch to batch: each takes the batches in order, one at a
// time. The plain pipeline runs the stages one after the other; the two-core
// engine spreads them over its threads.

#ifndef CONV_BATCH_H_
#define CONV_BATCH_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "block_writer.h"
#include "byte_stream.h"
#include "conversion.h"
#include "held_records.h"
#include "record.h"

namespace conv {

// A warning about a line, held in its batch until the batch's turn: the
// place of the line in the batch's text, what to say, and how many bytes
// the batch's lines gave before it.
struct HeldNote {
  uint32_t offset;
  uint16_t length;  // a piece is at most 4096 bytes
  uint16_t pairs;   // kNoSpan for a line without a data span
  uint32_t bytes_before;
  static constexpr uint16_t kNoSpan = UINT16_MAX;
};

struct Batch {
  // The most records of a batch of up to part bytes of text (at least
  // kBatchRecords).
  static size_t MaxRecords(size_t part);

  // The storage that a batch needs for parts of up to part bytes of text,
  // and records of up to text_per_record bytes of text each.
  static size_t Room(size_t part, size_t text_per_record);

  // A batch in storage[0, Room(part, text_per_record)), which the caller
  // keeps, with the format's prepared value (which may be null).
  Batch(char* storage, size_t part, size_t text_per_record,
        std::unique_ptr<Prepared> prepared);

  // A part of the dump text and its lines' warnings (parse).
  char* text;
  size_t text_size = 0;
  std::vector<HeldNote> notes;
  // The bytes of its lines, after kRecordSize bytes of room for those of a
  // record cut at the end of the batch before (a line gives at most one
  // byte for two characters); or held records read back.
  ByteStream bytes;
  // Its whole records (stitch, or a run of gathered records), and how many
  // bytes of a cut record stand before the bytes of its own lines.
  Records records;
  size_t carry_in = 0;
  // What the format made of them (prepare).
  std::unique_ptr<Prepared> prepared;
  TextBuffer text_out;
};

// Parse: b's text into its bytes and held notes.
void Parse(Batch* b, ScanPath scan);

// Stitch, for the batches in order.
class Stitcher {
 public:
  // With records to hold, every batch's whole records are appended to them
  // as well.
  explicit Stitcher(HeldRecords* held = nullptr) : held_(held) {}

  void Stitch(Batch* b);

  // The bytes of a record cut at the end of the last batch.
  size_t carry() const { return carry_size_; }

 private:
  HeldRecords* held_;
  uint64_t next_record_ = 0;
  uint8_t carry_[kRecordSize];
  size_t carry_size_ = 0;
};

// Reads back the next run of held records, from index *next, into b; false
// when there are none left, or reading them fails (held->status()).
bool ReadBack(HeldRecords* held, uint64_t* next, Batch* b);

// Prepare: b's records with f, with their text if text is set.
void Prepare(Batch* b, BatchFormatter* f, bool text);

// The turns of a conversion's batches, in order; then the end.
class Turns {
 public:
  // The turns of conversion c; a held output is the format's to know
  // (FormatWriter::Hold()) before any of them.
  explicit Turns(const Conversion& c) : c_(c) {
    if (c.hold) c.format->Hold();
  }

  // b's turn: its line warnings and, with write, the format's Write() of
  // its records, their warnings coming in dump order among the lines'.
  void Take(Batch* b, bool write);

  // Whether text is still wanted: false once the output or the format has
  // failed. May be read on any thread.
  bool text_wanted() const { return text_wanted_.load(std::memory_order_relaxed); }

  // After the last turn: the format's Finish() while text is wanted, with
  // what the turns saw of the dump, then the output's flush unless the
  // format failed. Returns the format's first error.
  Status Finish();

 private:
  const Conversion& c_;
  DumpSummary dump_;
  std::atomic<bool> text_wanted_{true};
  Status format_error_;
  std::string message_;  // the text of a line warning
};

}  // namespace conv

#endif  // CONV_BATCH_H_
