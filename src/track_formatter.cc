#include "track_formatter.h"

#include <string_view>

namespace conv {

TrackFormatter::TrackFormatter(const TrackOptions& o, BlockWriter* out,
                               WarningSink* warnings)
    : out_(out),
      sink_(TrackSink::Make(
          o,
          [out](std::string_view piece) {
            // Each piece has room before it for the writer's use.
            out->Put(const_cast<char*>(piece.data()), piece.size());
            return out->status();
          },
          [warnings](std::string_view message) { warnings->Warn(message); })) {}

void TrackFormatter::Format(const uint8_t* records, size_t count, uint64_t first,
                            TextBuffer* /*out*/) {
  // A failure stays with the sink, which then does nothing more, and with
  // the writer when it is the writer's.
  (void)sink_->Records(records, count, first);
}

Status TrackFormatter::Finish(TextBuffer* /*out*/) {
  const Status s = sink_->Finish();
  // A failed write of the output is the writer's to report.
  return out_->status().ok() ? s : Status::OK();
}

Formats TrackFormats(const TrackOptions& o) {
  return [o](BlockWriter* out, WarningSink* warnings) -> std::unique_ptr<RecordFormatter> {
    return std::make_unique<TrackFormatter>(o, out, warnings);
  };
}

}  // namespace conv
