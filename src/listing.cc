/*
 * Formats a batch of records straight into the text buffer in one pass, then passes that buffer to
 * the output unchanged.
 */
#include "listing.h"

#include "record.h"

namespace conv {

// Format() may write past the end of its line, so the slack must cover the last one.
static_assert(kTextSlack >= kFormatRoom);

void ListingFormatter::Prepare(const Records& r, Prepared* /*prepared*/,
                               TextBuffer* text) {
  if (text == nullptr) return;  // a listing has nothing to warn about
  char* p = text->Reserve(r.count * kMaxLineSize + kTextSlack);
  data d;
  for (const uint8_t* record = r.data, *end = r.data + r.count * kRecordSize;
       record != end; record += kRecordSize) {
    Decode(record, &d);
    p = lines_.Format(d, p);
  }
  text->CommitTo(p);
}

Status ListingWriter::Write(Prepared* /*prepared*/, TextBuffer* text,
                            RecordWarnings* /*warnings*/) {
  if (text != nullptr) output_->Put(text);
  return Status::OK();
}

Formats ListingFormats(const cctz::time_zone& zone) {
  // The zone is captured by value, since the returned factory can outlive the caller's reference.
  return [zone](BlockWriter* output) -> std::unique_ptr<FormatWriter> {
    return std::make_unique<ListingWriter>(zone, output);
  };
}

}  // namespace conv
