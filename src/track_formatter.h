// An export of the track (track_sink.h) as the formatter of a conversion
// (conversion.h): in order, writing its text straight to the output and its
// warnings straight to the warning sink, where the conversion writes.

#ifndef CONV_TRACK_FORMATTER_H_
#define CONV_TRACK_FORMATTER_H_

#include <memory>

#include "block_writer.h"
#include "conversion.h"
#include "driver.h"
#include "track_format.h"
#include "track_sink.h"
#include "warnings.h"

namespace conv {

class TrackFormatter : public RecordFormatter {
 public:
  TrackFormatter(const TrackOptions& o, BlockWriter* out, WarningSink* warnings);

  bool InOrder() const override { return true; }
  void Format(const uint8_t* records, size_t count, uint64_t first,
              TextBuffer* out) override;
  // The export's end; an error of its temporary file (GeoJSON), if any.
  Status Finish(TextBuffer* out) override;

 private:
  BlockWriter* out_;
  std::unique_ptr<TrackSink> sink_;
};

// The formatter of an export with options o, as the driver takes it.
Formats TrackFormats(const TrackOptions& o);

}  // namespace conv

#endif  // CONV_TRACK_FORMATTER_H_
