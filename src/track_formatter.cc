#include "track_formatter.h"

#include <string_view>

namespace conv {

TrackFormatter::TrackFormatter(const TrackOptions& o, BlockWriter* out,
                               WarningSink* warnings)
    : out_(out),
      sink_(TrackSink::Make(
          o,
          [this](std::string_view piece) {
            if (batch_ != nullptr) {
              batch_->Append(piece);
              return Status::OK();
            }
            // Each piece has room before it for the writer's use.
            out_->Put(const_cast<char*>(piece.data()), piece.size());
            return out_->status();
          },
          [warnings](std::string_view message) { warnings->Warn(message); })) {}

void TrackFormatter::Format(const uint8_t* records, size_t count, uint64_t first,
                            TextBuffer* out) {
  batch_ = out;
  // A failure stays with the sink, which then does nothing more.
  (void)sink_->Records(records, count, first);
  batch_ = nullptr;
}

void TrackFormatter::Prepare(const uint8_t* records, size_t count, uint64_t first,
                             TextBuffer* aside) const {
  sink_->Prepare(records, count, first, aside);
}

void TrackFormatter::FormatPrepared(const uint8_t* /*records*/, size_t /*count*/,
                                    uint64_t /*first*/, const TextBuffer& aside,
                                    TextBuffer* out) {
  batch_ = out;
  (void)sink_->RecordsPrepared(aside);
  batch_ = nullptr;
}

Status TrackFormatter::Finish(TextBuffer* /*out*/) {
  // Everything before has been written: the rest goes straight out.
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
