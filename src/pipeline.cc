/*
 * Runs a conversion in a loop that reuses one batch for each part of the dump. When records are
 * held, the first loop only parses and gathers them, and a second loop reads them back to be
 * formatted and written; otherwise each batch is formatted at once. A read error ends the run
 * before any held record is formatted.
 */
#include "pipeline.h"

#include <memory>

#include "batch.h"
#include "held_records.h"
#include "record.h"

namespace conv {

Outcome ConvertPlain(const Conversion& c) {
  const size_t part = c.dump->max_part();
  const size_t text_per_record = c.format->TextPerRecord();
  // Declared before b, which works inside this storage and so must be destroyed first.
  const std::unique_ptr<char[]> storage(new char[Batch::Room(part, text_per_record)]);
  Batch b(storage.get(), part, text_per_record,
          c.format->NewPrepared(Batch::MaxRecords(part)));
  const std::unique_ptr<BatchFormatter> formatter = c.format->NewFormatter();
  const std::unique_ptr<HeldRecords> held =
      c.hold ? std::make_unique<HeldRecords>(c.held_in_memory) : nullptr;
  Stitcher stitcher(held.get());
  Turns turns(c);

  while ((b.text_size = c.dump->Next(b.text)) > 0) {
    Parse(&b, c.scan);
    stitcher.Stitch(&b);
    if (!c.hold) Prepare(&b, formatter.get(), turns.text_wanted());
    turns.Take(&b, !c.hold);
  }
  Outcome o;
  o.read = c.dump->error();
  if (!o.read.ok()) return o;
  if (c.hold) {
    // The held records, a batch at a time; their lines have warned.
    o.held = held->status();
    for (uint64_t next = 0; o.held.ok() && ReadBack(held.get(), &next, &b);) {
      Prepare(&b, formatter.get(), turns.text_wanted());
      turns.Take(&b, true);
    }
    // Asked again because a failed read also ends the loop.
    o.held = held->status();
    if (!o.held.ok()) return o;
  }
  o.partial = stitcher.carry() != 0;
  o.format = turns.Finish();
  return o;
}

}  // namespace conv
