#include "pipeline.h"

#include <algorithm>
#include <memory>

#include "batch.h"
#include "byte_stream.h"
#include "record.h"

namespace conv {

Outcome ConvertPlain(const Conversion& c) {
  const size_t part = c.dump->max_part();
  const std::unique_ptr<char[]> storage(new char[Batch::Room(part)]);
  Batch b(storage.get(), part, c.format->NewPrepared());
  const std::unique_ptr<BatchFormatter> formatter = c.format->NewFormatter();
  ByteStream gathered;  // with hold: the whole byte stream
  if (c.hold) gathered.TryReserve(c.dump_size / 2 + 1);  // a hint only
  Stitcher stitcher(c.hold ? &gathered : nullptr);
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
    // The gathered records, a batch at a time; their lines have warned.
    b.notes.clear();
    b.carry_in = 0;
    const uint64_t total = gathered.size() / kRecordSize;
    for (uint64_t at = 0; at < total; at += kBatchRecords) {
      b.records = Records{gathered.data() + at * kRecordSize,
                          std::min<uint64_t>(kBatchRecords, total - at), at};
      Prepare(&b, formatter.get(), turns.text_wanted());
      turns.Take(&b, true);
    }
  }
  o.partial = stitcher.carry() != 0;
  o.format = turns.Finish();
  return o;
}

}  // namespace conv
