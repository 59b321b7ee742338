// A conversion, from end to end:
//
//   dump text -> lines -> byte stream -> records -> output text -> blocks
//
// Two engines run one, behind the same interface: the plain pipeline
// (pipeline.h), sequential, which is the reference, and the two-core engine
// (engine.h). For every input both give the same output bytes, the same
// warnings in the same order and the same outcome.
//
// The output is streamed: records are formatted and written while the dump
// is still being read, in bounded memory. With hold set, the whole dump is
// read before the first byte is written, for outputs that cannot be taken
// back (pipes, terminals); memory then holds the whole byte stream.
//
// Running out of memory throws std::bad_alloc out of either engine, on the
// calling thread.

#ifndef CONV_CONVERSION_H_
#define CONV_CONVERSION_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "block_writer.h"
#include "dump_reader.h"
#include "status.h"
#include "warnings.h"

namespace conv {

// Turns whole records into output text.
class RecordFormatter {
 public:
  virtual ~RecordFormatter() = default;

  // Whether the formatter must see every record, in order. Such a formatter
  // is the only one of its conversion and formats where the output is
  // written; any other may be one of several (one per thread), each given
  // batches of records apart.
  virtual bool InOrder() const { return false; }

  // Appends the text of the count records (16 bytes each) at records to
  // out; first is the index of the first of them in the byte stream.
  virtual void Format(const uint8_t* records, size_t count, uint64_t first,
                      TextBuffer* out) = 0;

  // For an in-order formatter: the part of its work on a batch that needs
  // nothing of the batches before, done on either thread before the
  // batch's turn, at the same time as other batches are formatted; it
  // leaves its results in *aside, which then reaches FormatPrepared(). Must
  // not change the formatter.
  virtual void Prepare(const uint8_t* /*records*/, size_t /*count*/,
                       uint64_t /*first*/, TextBuffer* /*aside*/) const {}

  // Format(), given what Prepare() left aside for the same records.
  virtual void FormatPrepared(const uint8_t* records, size_t count, uint64_t first,
                              const TextBuffer& /*aside*/, TextBuffer* out) {
    Format(records, count, first, out);
  }

  // Appends what follows the last record. Called once, after the last
  // Format(), on one formatter. Returns an error of the formatter's own,
  // apart from writing the output.
  virtual Status Finish(TextBuffer* /*out*/) { return Status::OK(); }
};

struct Conversion {
  DumpReader* dump = nullptr;
  // How the pairs of a span are found.
  ScanPath scan = ScanPath::kFast;
  // Warnings about dump lines, in line order (warnings.h for its threads).
  WarningSink* warnings = nullptr;
  // Makes a formatter; the two-core engine makes one per thread, unless
  // the first says InOrder().
  std::function<std::unique_ptr<RecordFormatter>()> make_formatter;
  // The output. The engines flush it at the end; its status tells whether
  // every write succeeded.
  BlockWriter* output = nullptr;
  // Read the whole dump before the first byte of output.
  bool hold = false;
  // The dump's size if known (0 otherwise), a hint for holding its bytes.
  uint64_t dump_size = 0;
};

// How a conversion ended, apart from the output's own status.
struct Outcome {
  // The read error that ended the dump; the output is then void.
  Status read;
  // The byte stream ends inside a record: its bytes were not listed.
  bool partial = false;
  // The error that the formatter's Finish() returned.
  Status finish;
};

// Records are formatted and written at most this many at a time.
constexpr size_t kBatchRecords = 16384;

}  // namespace conv

#endif  // CONV_CONVERSION_H_
