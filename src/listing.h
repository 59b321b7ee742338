// The listing: one line per record (line_format.h), nothing else.

#ifndef CONV_LISTING_H_
#define CONV_LISTING_H_

#include <memory>

#include <cctz/time_zone.h>

#include "conversion.h"
#include "line_format.h"

namespace conv {

// Formats records as listing lines in zone.
class ListingFormatter : public RecordFormatter {
 public:
  explicit ListingFormatter(const cctz::time_zone& zone) : lines_(zone) {}

  void Format(const uint8_t* records, size_t count, uint64_t first,
              TextBuffer* out) override;

 private:
  LineFormatter lines_;
};

// The formatters of the listing in zone, as the driver takes them.
inline auto ListingFormats(const cctz::time_zone& zone) {
  return [zone](BlockWriter*, WarningSink*) -> std::unique_ptr<RecordFormatter> {
    return std::make_unique<ListingFormatter>(zone);
  };
}

}  // namespace conv

#endif  // CONV_LISTING_H_
