// An export of the track (track_sink.h) as the formatter of a conversion
// (conversion.h): in order, one batch of records at a time, its text going
// to each batch's text and, at the end, straight to the output; its
// warnings go straight to the warning sink, which the conversion calls in
// order too.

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
  void Prepare(const uint8_t* records, size_t count, uint64_t first,
               TextBuffer* aside) const override;
  void FormatPrepared(const uint8_t* records, size_t count, uint64_t first,
                      const TextBuffer& aside, TextBuffer* out) override;
  // Writes the export's end to the output; returns an error of its
  // temporary file (GeoJSON), if any.
  Status Finish(TextBuffer* out) override;

 private:
  BlockWriter* out_;
  TextBuffer* batch_ = nullptr;  // where the text goes while formatting
  std::unique_ptr<TrackSink> sink_;
};

// The formatter of an export with options o, as the driver takes it.
Formats TrackFormats(const TrackOptions& o);

}  // namespace conv

#endif  // CONV_TRACK_FORMATTER_H_
