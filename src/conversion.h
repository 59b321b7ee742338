// A conversion, from end to end:
//
//   dump text -> lines -> byte stream -> records -> output text -> blocks
//
// Two engines run one, behind the same interface: the plain pipeline
// (pipeline.h), sequential, and the two-core engine (engine.h). For every
// input and every format both give the same output bytes, the same warnings
// in the same order and the same outcome.
//
// The work goes in batches of records. A format (FormatWriter) turns each
// batch into text in two steps:
//  - prepare: on either thread, apart from every other batch, one of its
//    BatchFormatters turns the records into a value of the format's own
//    (Prepared) and, mostly, into text;
//  - the batch's turn: one batch at a time, in dump order, the warnings
//    about the batch's lines are passed on, then the writer takes the
//    prepared batch, warns about its records and writes its text.
// How the records are cut into batches is the engine's choice: a format
// gives the same text and warnings however they are cut.
//
// Warnings come in dump order: a line's warning where the line is, and a
// warning about a record after the warning of the line that completes the
// record (the line that holds its last byte), before those of the lines
// after it.
//
// The output is streamed: records are formatted and written while the dump
// is still being read, in bounded memory. With hold, the whole dump is read
// before the first byte is written, for outputs that cannot be taken back
// (pipes, terminals): the byte stream is held (held_records.h, in bounded
// memory too), and the warnings about lines all come before those about
// records. Once the first byte has been written, a held conversion asks for
// no more memory, so that running out of it cannot cut the output short.
//
// Running out of memory throws std::bad_alloc out of either engine, on the
// calling thread.

#ifndef CONV_CONVERSION_H_
#define CONV_CONVERSION_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "block_writer.h"
#include "dump_reader.h"
#include "line_parser.h"
#include "status.h"
#include "warnings.h"

namespace conv {

// The whole records of one batch, in stream order.
struct Records {
  const uint8_t* data = nullptr;  // count records of kRecordSize bytes
  size_t count = 0;
  uint64_t first = 0;  // the index of data's first record in the byte stream
};

// What a format makes of a batch besides its text: a type of its own, which
// its writer makes (FormatWriter::NewPrepared) and reads back.
class Prepared {
 public:
  virtual ~Prepared() = default;
};

// Prepares batches on one thread. Thread rule: touches nothing but its
// arguments and its own members; one per thread.
class BatchFormatter {
 public:
  virtual ~BatchFormatter() = default;

  // Prepares the records r into *prepared (null for a format without a
  // prepared value) and appends their text to *text. text is null once the
  // output has failed: then only what Write() needs to warn is prepared.
  virtual void Prepare(const Records& r, Prepared* prepared, TextBuffer* text) = 0;
};

// Takes a format's warnings about records in a batch's turn and passes them
// on in dump order, after the warnings of the lines before.
class RecordWarnings {
 public:
  virtual ~RecordWarnings() = default;
  // record is the index in the byte stream of the record warned about;
  // calls come in the order of the records.
  virtual void Warn(uint64_t record, std::string_view message) = 0;
};

// What a conversion has seen of the dump, for a format that sums it up.
struct DumpSummary {
  uint64_t text_bytes = 0;          // the dump's text read
  uint64_t lines_without_data = 0;  // "Line not matched"
  uint64_t lines_of_other_length = 0;  // "Length not matched"
};

// The writer of a conversion's output in one format: one per conversion. It
// makes the BatchFormatters (one per thread) and the prepared values (one
// per batch in flight), and takes the prepared batches in their turns.
//
// Thread rule: NewFormatter() and NewPrepared() are called before the
// threads start; Write() and Finish() in the batches' turns, one at a time,
// and only they may write to the output.
class FormatWriter {
 public:
  virtual ~FormatWriter() = default;

  virtual std::unique_ptr<BatchFormatter> NewFormatter() const = 0;
  // A prepared value with room for batches of up to max_records records;
  // the writer may size the memory of its own turns by it too.
  virtual std::unique_ptr<Prepared> NewPrepared(size_t /*max_records*/) {
    return nullptr;
  }
  // Called once by the engines, before the first turn, when the output
  // cannot be taken back (Conversion::hold: a pipe, a terminal). A format that may fail on
  // its own after its output has begun (on a temporary file that keeps text
  // aside) must then make sure of all it keeps aside before its first byte
  // goes out, so that the output is whole or nothing.
  virtual void Hold() {}

  // The most text that Prepare() appends for a record (beyond kTextSlack
  // bytes for a whole batch): the engines make that much room up front.
  virtual size_t TextPerRecord() const { return 0; }

  // The batch's turn: warns about its records and writes its text, text
  // being what Prepare() appended. text is null once the output or the
  // format has failed: then it only warns. Returns the format's own first
  // error (a temporary file, say), apart from writing the output.
  virtual Status Write(Prepared* prepared, TextBuffer* text,
                       RecordWarnings* warnings) = 0;

  // After the last turn, unless the output or the format has failed:
  // writes the end of the output, given what was seen of the whole dump.
  // Returns the format's own first error.
  virtual Status Finish(const DumpSummary& /*dump*/) { return Status::OK(); }
};

// Room beyond TextPerRecord() that Prepare() may need for a batch's text:
// writers of numbers may store whole words past the end of their text.
constexpr size_t kTextSlack = 64;

// With hold, the bytes of the byte stream that stay in memory by default:
// enough that a small dump needs no temporary file. Little more, because
// new memory costs a page fault and the zeroing of each page before its
// copy, which makes it slower than the page cache of a temporary file.
constexpr size_t kHeldInMemory = 4 << 20;

// Makes the writer of a format, writing to output.
using Formats = std::function<std::unique_ptr<FormatWriter>(BlockWriter* output)>;

struct Conversion {
  DumpReader* dump = nullptr;
  // How the pairs of a span are found.
  ScanPath scan = ScanPath::kFast;
  // The warnings, about lines and about records (warnings.h for threads).
  WarningSink* warnings = nullptr;
  // The format, writing to output.
  FormatWriter* format = nullptr;
  // The output. The engines flush it at the end, unless the format failed;
  // its status tells whether every write succeeded.
  BlockWriter* output = nullptr;
  // Read the whole dump before the first byte of output.
  bool hold = false;
  // With hold, the bytes of the byte stream kept in memory; the rest go to
  // a temporary file (held_records.h).
  size_t held_in_memory = kHeldInMemory;
};

// How a conversion ended, apart from the output's own status.
struct Outcome {
  // The read error that ended the dump; the output is then void.
  Status read;
  // A failure of the temporary file that holds the byte stream (hold);
  // nothing has been written then, unless reading it back failed.
  Status held;
  // The format's own error; the output is then void too. Reading and
  // warning go on to the end of the dump after it, as after a write error.
  Status format;
  // The byte stream ends inside a record: its bytes were not formatted.
  bool partial = false;
};

// The most records in a batch of gathered records (with hold); the plain
// pipeline's batches hold no more either.
constexpr size_t kBatchRecords = 16384;

}  // namespace conv

#endif  // CONV_CONVERSION_H_
