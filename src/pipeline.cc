#include "pipeline.h"

#include <algorithm>

#include "byte_stream.h"
#include "record.h"

namespace conv {

Outcome ConvertPlain(const Conversion& c) {
  const std::unique_ptr<RecordFormatter> format = c.make_formatter();
  ByteStream stream;     // bytes not yet taken as records
  uint64_t first = 0;    // index of the first record in stream
  TextBuffer text;
  constexpr size_t kBatchRecords = kBatchBytes / kRecordSize;
  if (c.hold) stream.TryReserve(c.dump_size / 2 + 1);  // a hint only
  Outcome o;
  do {
    // Dump text -> lines -> byte stream.
    o.read = c.dump->Fill(&stream, c.warnings, c.hold ? SIZE_MAX : kBatchBytes);
    if (!o.read.ok()) return o;
    // Byte stream -> records -> output text -> blocks.
    const size_t count = stream.size() / kRecordSize;
    for (size_t i = 0; i < count && c.output->status().ok();
         i += kBatchRecords) {
      text.Clear();
      format->Format(stream.data() + i * kRecordSize,
                     std::min(kBatchRecords, count - i), first + i, &text);
      c.output->Put(&text);
    }
    first += count;
    stream.KeepTail(stream.size() % kRecordSize);
  } while (!c.dump->done());
  o.partial = stream.size() != 0;
  (void)c.output->Flush();  // its status stays with the writer
  return o;
}

}  // namespace conv
