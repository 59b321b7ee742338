#include "pipeline.h"

#include <algorithm>
#include <memory>
#include <string>

#include "byte_stream.h"
#include "record.h"

namespace conv {

namespace {

// Byte stream -> records -> output text -> blocks: lists the whole records
// of stream, the first of which has index *first, and keeps the bytes of a
// record cut at its end.
void ListRecords(const Conversion& c, RecordFormatter* format,
                 ByteStream* stream, uint64_t* first, TextBuffer* text,
                 TextBuffer* aside) {
  const size_t count = stream->size() / kRecordSize;
  for (size_t i = 0; i < count && c.output->status().ok(); i += kBatchRecords) {
    const uint8_t* records = stream->data() + i * kRecordSize;
    const size_t n = std::min(kBatchRecords, count - i);
    text->Clear();
    aside->Clear();
    format->Prepare(records, n, *first + i, aside);
    format->FormatPrepared(records, n, *first + i, *aside, text);
    c.output->Put(text);
  }
  *first += count;
  stream->KeepTail(stream->size() % kRecordSize);
}

}  // namespace

Outcome ConvertPlain(const Conversion& c) {
  const std::unique_ptr<RecordFormatter> format = c.make_formatter();
  std::unique_ptr<char[]> text(new char[c.dump->max_part()]);
  ByteStream stream;   // bytes not yet taken as records
  uint64_t first = 0;  // index of the first record in stream
  TextBuffer listing, aside;
  std::string message;
  if (c.hold) stream.TryReserve(c.dump_size / 2 + 1);  // a hint only

  // Dump text -> lines -> byte stream, a part of the dump at a time.
  while (const size_t n = c.dump->Next(text.get())) {
    ParseText(text.get(), n, &stream, c.scan,
              [&](std::string_view line, LineNote note) {
                WarningText(line, note, &message);
                c.warnings->Warn(message);
              });
    if (!c.hold) ListRecords(c, format.get(), &stream, &first, &listing, &aside);
  }
  Outcome o;
  o.read = c.dump->error();
  if (!o.read.ok()) return o;
  if (c.hold) ListRecords(c, format.get(), &stream, &first, &listing, &aside);
  o.partial = stream.size() != 0;
  listing.Clear();
  o.finish = format->Finish(&listing);
  c.output->Put(&listing);
  (void)c.output->Flush();  // its status stays with the writer
  return o;
}

}  // namespace conv
