/*
 * Turns batches of raw records into track points and hands them, with their text, to one export
 * format. Prepare() decodes, filters and measures a batch; Write() then joins it to the points
 * before through last_ms_, so batches must be written in record order. Where glitches are left
 * out, the points go through filter_ into kept_ instead, and Finish() drains what the filter still
 * holds. The first failure stays in failed_ and keeps later points and the end from being written.
 */
#include "track/export/export.h"

#include <algorithm>

#include "field_text.h"
#include "track/geo.h"
#include "track/segments.h"

namespace conv {

// BlockWriter::Put takes a piece with kBlock bytes of room before it.
static_assert(kPieceHeadroom >= kBlock);
// The writers of a point's text may store whole words past its end.
static_assert(kTextSlack >= kPointTextRoom);

namespace {

// "Position out of range in record INDEX: LAT, LON", in *message.
void OutOfRange(const LeftOut& r, std::string* message) {
  *message = "Position out of range in record ";
  *message += std::to_string(r.index);
  // Four bytes for ": " and ", ", the rest for the two coordinates.
  char text[4 + 2 * kFieldRoom];
  CoordinateText lat, lon;
  char* p = text;
  *p++ = ':';
  *p++ = ' ';
  p = lat.Put(r.d.Latitude, p);
  *p++ = ',';
  *p++ = ' ';
  p = lon.Put(r.d.Longitude, p);
  message->append(text, p);
}

}  // namespace

TrackFormatter::TrackFormatter(const TrackOptions& o, bool picture)
    : gap_ms_(std::max<int64_t>(o.gap_ms, 0)),
      from_ms_(o.from_ms),
      to_ms_(o.to_ms),
      text_ahead_(!o.drop_glitches),
      measure_(picture || o.drop_glitches) {}

void TrackFormatter::Prepare(const Records& r, Prepared* prepared, TextBuffer* text) {
  TrackBatch& b = BatchAs<TrackBatch>(*prepared);
  b.points.clear();
  b.left_out.clear();
  b.points.reserve(r.count);
  const uint8_t* record = r.data;
  for (size_t i = 0; i < r.count; ++i, record += kRecordSize) {
    data d;
    Decode(record, &d);
    const int64_t ms = InstantMs(d);
    // Tested before the position, so a record outside the window gets no warning even if its
    // position is out of range.
    if (ms < from_ms_ || ms >= to_ms_) continue;
    if (!IsPosition(d)) {
      b.left_out.push_back(LeftOut{r.first + i, d});
      continue;
    }
    TrackPoint p;
    p.ms = ms;
    p.record = r.first + i;
    p.lat = d.Latitude;
    p.lon = d.Longitude;
    p.step_m = -1;
    p.step_fine = -1;
    // Compares with the last point taken, not the last record. With a gap of 30000 ms, points at 0
    // and 50000 ms split even if a record left out lies at 25000.
    p.starts_segment = b.points.empty() || NewSegment(b.points.back().ms, ms, gap_ms_);
    b.points.push_back(p);
  }
  if (measure_) Measure(&b);
  // An empty batch must not reach WriteText(): RunEnd(0) would give 1, and the GeoJSON formatter
  // would read a points[0] that does not exist.
  if (text != nullptr && text_ahead_ && !b.points.empty()) WriteText(&b, text);
}

void TrackFormatter::Measure(TrackBatch* b) {
  TrackPoint* const points = b->points.data();
  double cos_before = 1;
  for (size_t i = 0; i < b->points.size(); ++i) {
    // The cosine of a latitude met just before is not computed again.
    const double c = i > 0 && points[i].lat == points[i - 1].lat
                         ? cos_before
                         : CosLatitude(points[i].lat);
    if (i > 0) {
      const TrackPoint& a = points[i - 1];
      points[i].step_m = FastGreatCircle(a.lat, a.lon, cos_before, points[i].lat,
                                         points[i].lon, c);
    }
    cos_before = c;
  }
  b->speeds.resize(b->points.size());
  JudgeSteps(points, b->points.size(), gap_ms_, b->speeds.data());
}

TrackWriter::TrackWriter(const TrackOptions& o, BlockWriter* output, bool picture)
    : options_(o), output_(output), gap_ms_(std::max<int64_t>(o.gap_ms, 0)),
      final_output_(output) {
  message_.reserve(128);
  if (picture || o.drop_glitches) filter_ = std::make_unique<GlitchFilter>(o.gap_ms);
}

TrackWriter::~TrackWriter() = default;

std::unique_ptr<BatchFormatter> TrackWriter::NewFormatter() const {
  return NewTrackFormatter();
}

std::unique_ptr<Prepared> TrackWriter::NewPrepared(size_t max_records) {
  std::unique_ptr<TrackBatch> b = NewBatch();
  b->points.reserve(max_records);
  b->left_out.reserve(max_records);
  if (filter_ != nullptr) {
    b->speeds.reserve(max_records);
    // A turn hands on up to a batch's points and those held back.
    const size_t most = max_records + kGlitchHeld;
    // Made here and not in the constructor, where the derived class's NewBatch() cannot be called
    // yet. The first call makes it, and later batches share it.
    if (kept_ == nullptr) kept_ = NewBatch();
    kept_->points.reserve(most);
    found_.reserve(most);
    if (TextPerRecord() > 0) {
      if (formatter_ == nullptr) formatter_ = NewTrackFormatter();
      if (text_ == nullptr) text_ = std::make_unique<TextBuffer>();
      text_->Reserve(most * TextPerRecord() + kTextSlack);
    }
  }
  return b;
}

ExportBuffer::Sink TrackWriter::ToOutput() {
  // Reads output_ at each call, so a sink made before KeepOutputAside() follows the switch there
  // and the one back in WriteAside(). It holds this, so it must not outlive the writer.
  return [this](std::string_view piece) {
    // Each piece has room before it for the writer's use.
    output_->Put(const_cast<char*>(piece.data()), piece.size());
    return Status::OK();  // a failed write is the writer's to report
  };
}

void TrackWriter::KeepOutputAside() {
  if (aside_ != nullptr) return;
  aside_ = std::make_unique<SpillText>();
  // The lambda below borrows this pointer; aside_ is declared before aside_writer_ and so is
  // destroyed after it.
  SpillText* const aside = aside_.get();
  aside_writer_ = std::make_unique<BlockWriter>(
      [aside](const char* p, size_t n) {
        aside->text().Append(std::string_view(p, n));
        return true;  // a failure of the temporary file is the format's
      },
      "");
  output_ = aside_writer_.get();
}

Status TrackWriter::AsideStatus() const {
  return aside_ != nullptr ? aside_->status() : Status::OK();
}

Status TrackWriter::WriteAside() {
  (void)aside_writer_->Flush();  // its writes go to aside_, which keeps any failure
  // Checked only after the flush, since the last buffered bytes may be the ones that fail.
  if (!aside_->status().ok()) return aside_->status();
  output_ = final_output_;
  return aside_->CopyTo(output_);
}

void TrackWriter::StartOnce() {
  if (!started_) {
    started_ = true;
    Head();
  }
}

Status TrackWriter::Write(Prepared* prepared, TextBuffer* text,
                          RecordWarnings* warnings) {
  TrackBatch& b = BatchAs<TrackBatch>(*prepared);
  left_out_ += b.left_out.size();
  for (const LeftOut& r : b.left_out) {
    OutOfRange(r, &message_);
    warnings->Warn(r.index, message_);
  }
  if (filter_ != nullptr) {
    kept_->points.clear();
    found_.clear();
    filter_->Add(b.points.data(), b.points.size(), &kept_->points, &found_);
    return TakeKept(text != nullptr);
  }
  if (!b.points.empty()) {
    TrackPoint& first = b.points.front();
    // Prepare() marked this point true merely for being first. If last_ms_ is 5000 and it lies at
    // 4000, time went back and the mark stays; at 5000 it is cleared and the segment goes on.
    first.starts_segment = !any_point_ || NewSegment(last_ms_, first.ms, gap_ms_);
    any_point_ = true;
    last_ms_ = b.points.back().ms;
  }
  // Without text nothing is written, yet the warnings, counts and last_ms_ are already up to date
  // for the next batch.
  if (text == nullptr || !failed_.ok()) return failed_;
  StartOnce();
  failed_ = TakePoints(b, text);
  if (failed_.ok()) failed_ = AsideStatus();
  return failed_;
}

Status TrackWriter::TakeKept(bool text_wanted) {
  glitches_ += found_.size();
  // Comes before StartOnce(), so an export may be given glitches before its Head() has run.
  if (!found_.empty()) Glitches(found_.data(), found_.size());
  if (!text_wanted || !failed_.ok()) return failed_;
  StartOnce();
  // The filter may hold back all the points of a turn, which leaves nothing to format.
  if (kept_->points.empty()) return failed_;
  if (text_ != nullptr) {
    text_->Clear();
    formatter_->WriteText(kept_.get(), text_.get());
  }
  // For an export with no text per record text_ is null, and TakePoints() gets a null text.
  failed_ = TakePoints(*kept_, text_.get());
  if (failed_.ok()) failed_ = AsideStatus();
  return failed_;
}

Status TrackWriter::Finish(const DumpSummary& dump) {
  if (!failed_.ok()) return failed_;
  if (filter_ != nullptr) {
    // Still null if no batch was ever prepared.
    if (kept_ == nullptr) kept_ = NewBatch();
    kept_->points.clear();
    found_.clear();
    filter_->Finish(&kept_->points, &found_);
    Status s = TakeKept(true);
    if (!s.ok()) return s;
  }
  StartOnce();
  failed_ = End(dump);
  // Only after End(), whose text also goes aside; a failure before this leaves the kept output
  // uncopied.
  if (failed_.ok() && aside_ != nullptr) failed_ = WriteAside();
  return failed_;
}

}  // namespace conv
