#include "listing.h"

#include "record.h"

namespace conv {

void ListingFormatter::Format(const uint8_t* records, size_t count,
                              uint64_t /*first*/, TextBuffer* out) {
  char* p = out->Reserve(count * kMaxLineSize + kFormatRoom);
  data d;
  for (const uint8_t* end = records + count * kRecordSize; records != end;
       records += kRecordSize) {
    Decode(records, &d);
    p = lines_.Format(d, p);
  }
  out->CommitTo(p);
}

}  // namespace conv
