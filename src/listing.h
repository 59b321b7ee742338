// The listing: one line per record (line_format.h), nothing else.

#ifndef CONV_LISTING_H_
#define CONV_LISTING_H_

#include <memory>

#include <cctz/time_zone.h>

#include "conversion.h"
#include "line_format.h"

namespace conv {

// Formats records as listing lines in zone.
class ListingFormatter : public BatchFormatter {
 public:
  explicit ListingFormatter(const cctz::time_zone& zone) : lines_(zone) {}

  void Prepare(const Records& r, Prepared* prepared, TextBuffer* text) override;

 private:
  LineFormatter lines_;
};

// The listing in zone, written to output: the lines go out as prepared.
class ListingWriter : public FormatWriter {
 public:
  ListingWriter(const cctz::time_zone& zone, BlockWriter* output)
      : zone_(zone), output_(output) {}

  std::unique_ptr<BatchFormatter> NewFormatter() const override {
    return std::make_unique<ListingFormatter>(zone_);
  }
  size_t TextPerRecord() const override { return kMaxLineSize; }
  Status Write(Prepared* prepared, TextBuffer* text, RecordWarnings* warnings) override;

 private:
  cctz::time_zone zone_;
  BlockWriter* output_;
};

// The listing in zone, as the driver takes it.
Formats ListingFormats(const cctz::time_zone& zone);

}  // namespace conv

#endif  // CONV_LISTING_H_
