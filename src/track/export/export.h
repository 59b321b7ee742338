// The export of a track: whole records in, the text of one export out.
//
// Every record whose time lies within TrackOptions' window is taken; the
// others are passed over without a word. Of those taken, every record whose
// latitude is within [-90, 90] and longitude within [-180, 180] degrees is
// a point of the track, in record order; any other is left out with the
// warning
//
//   Position out of range in record INDEX: LAT, LON
//
// (INDEX counting from 0 at the first record of the dump, LAT and LON as in
// the listing). Times are UTC instants, Time seconds plus Msec milliseconds.
// The track is split into segments where time goes backwards or moves on by
// more than TrackOptions::gap_ms.
//
// The glitches of the track (glitches.h) are found and left out of the
// picture and the report always, and out of the other exports with
// TrackOptions::drop_glitches; the points after a glitch then form
// segments anew, without it.
//
// An export is a format (conversion.h) in two halves:
//  - TrackFormatter, on either thread, decodes a batch of records into a
//    TrackBatch: its points and the records left out. An export whose text
//    for a point depends on little before it (whether the point starts a
//    segment; for GeoJSON, whether the segment before it has one point)
//    writes the points' text there too, all of it but what the batch's
//    first point settles (GPX, CSV, KML, GeoJSON), unless glitches are left
//    out: then the points kept are known only in the turn.
//  - TrackWriter, in the batch's turn, warns about the records left out,
//    settles whether the batch's first point starts a segment (or leaves
//    the glitches out, its formatter then writing the text of the points
//    kept), and hands the points and their text to the export.
// A format that writes its points' text is a TextExport over its
// formatter (a TextFormatter over the format's own batch, which names what
// the writer needs to know of the text besides the points); a picture is
// a PictureExport, which takes the points alone.

#ifndef CONV_TRACK_EXPORT_EXPORT_H_
#define CONV_TRACK_EXPORT_EXPORT_H_

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "block_writer.h"
#include "conversion.h"
#include "record.h"
#include "status.h"
#include "track/analysis/glitches.h"
#include "track/export/formats.h"
#include "track/export/point_text.h"
#include "track/export/text.h"
#include "track/point.h"

namespace conv {

// A record left out of the track, and its index in the byte stream.
struct LeftOut {
  uint64_t index;
  data d;
};

// A batch of records as an export takes it. A format that needs more of
// a batch derives its own batch from it.
struct TrackBatch : Prepared {
  // The points, in record order. points[0].starts_segment says only that it
  // is the batch's first; the writer settles it.
  std::vector<TrackPoint> points;
  std::vector<LeftOut> left_out;
  // Room for the speeds of the steps, where glitches are found.
  std::vector<double> speeds;

  // The end of the run of points from i: the first point after i that
  // starts a segment, or points.size().
  size_t RunEnd(size_t i) const {
    size_t end = i + 1;
    while (end < points.size() && !points[end].starts_segment) ++end;
    return end;
  }
};

// b as the batch of type Batch that it is: every batch of an export is made
// by the export (TrackWriter::NewBatch()), of its own type.
template <typename Batch, typename From>
Batch& BatchAs(From& b) {
  static_assert(std::is_base_of_v<From, Batch>);
  assert(dynamic_cast<Batch*>(&b) != nullptr);
  return static_cast<Batch&>(b);
}

class TrackFormatter : public BatchFormatter {
 public:
  // For an export with o, a picture or not: where the glitches are found,
  // it measures the step to each point but a batch's first.
  explicit TrackFormatter(const TrackOptions& o, bool picture = false);

  void Prepare(const Records& r, Prepared* prepared, TextBuffer* text) final;

  // For an export that writes its points' text: appends the text of b's
  // points, with what goes before each point that starts a segment, except
  // what depends on points[0] and those before it (its writer puts that
  // in), and sets what b's type says of the text; at most its writer's
  // TextPerRecord() bytes a point, and kTextSlack bytes more. Called while
  // preparing, or in the turn when glitches are left out.
  virtual void WriteText(TrackBatch* /*b*/, TextBuffer* /*text*/) {}

 private:
  // Sets the step_m of b's points but the first.
  void Measure(TrackBatch* b);

  int64_t gap_ms_;
  int64_t from_ms_, to_ms_;
  bool text_ahead_;  // the points' text is written while preparing
  bool measure_;     // the steps are measured
};

// The formatter of a format whose batches are of type B.
template <typename B>
class TextFormatter : public TrackFormatter {
 public:
  using Batch = B;
  explicit TextFormatter(const TrackOptions& o) : TrackFormatter(o) {}

  // WriteText() for the format's own batch.
  virtual void Text(Batch* b, TextBuffer* text) = 0;

 private:
  void WriteText(TrackBatch* b, TextBuffer* text) final { Text(&BatchAs<Batch>(*b), text); }
};

class TrackWriter : public FormatWriter {
 public:
  ~TrackWriter() override;

  std::unique_ptr<BatchFormatter> NewFormatter() const final;
  std::unique_ptr<Prepared> NewPrepared(size_t max_records) final;
  Status Write(Prepared* prepared, TextBuffer* text, RecordWarnings* warnings) final;
  Status Finish(const DumpSummary& dump) final;

 protected:
  // An export writing to output. A picture leaves the glitches out
  // whatever the options say.
  TrackWriter(const TrackOptions& o, BlockWriter* output, bool picture);

  // Writes the start of the export, before anything else.
  virtual void Head() {}
  // Takes the glitches left out, in track order, as they are found.
  virtual void Glitches(const Glitch* /*g*/, size_t /*n*/) {}
  // Writes the end of the export, given what was seen of the dump.
  virtual Status End(const DumpSummary& dump) = 0;

  // A sink for an ExportBuffer whose pieces go to output_.
  ExportBuffer::Sink ToOutput();

  // Keeps the whole output aside from now on (in memory, then in a
  // temporary file), output_ writing there, and writes it to the output
  // once End() has written the last of it: for a held output (Hold()) of a
  // format whose own text kept aside may fail at any batch.
  void KeepOutputAside();

  // The records left out so far as out of range, and the glitches.
  uint64_t left_out() const { return left_out_; }
  uint64_t glitches() const { return glitches_; }

  const TrackOptions options_;
  BlockWriter* output_;  // the output, or where it is kept aside

 private:
  // The export's formatter and an empty batch of its type (TextExport and
  // PictureExport make them).
  virtual std::unique_ptr<TrackFormatter> NewTrackFormatter() const = 0;
  virtual std::unique_ptr<TrackBatch> NewBatch() const = 0;
  // Takes a batch's points, their starts_segment settled, and text: what
  // the export's formatter appended. Returns the export's own first error.
  virtual Status TakePoints(const TrackBatch& b, TextBuffer* text) = 0;

  void StartOnce();
  // Hands the points kept of the batch (kept_) to the export, their text
  // written now, with text_wanted.
  Status TakeKept(bool text_wanted);
  // The first failure of the output kept aside, if it is.
  Status AsideStatus() const;
  // Writes the output kept aside to the output.
  Status WriteAside();

  const int64_t gap_ms_;  // at least 0
  uint64_t left_out_ = 0;
  uint64_t glitches_ = 0;
  bool any_point_ = false;
  int64_t last_ms_ = 0;
  bool started_ = false;
  Status failed_;
  std::string message_;  // a warning's text
  // When glitches are left out: the filter, the points kept and glitches
  // found in a turn, and the formatter and text of the points kept (for an
  // export that writes text).
  std::unique_ptr<GlitchFilter> filter_;
  std::unique_ptr<TrackBatch> kept_;
  std::vector<Glitch> found_;
  std::unique_ptr<TrackFormatter> formatter_;
  std::unique_ptr<TextBuffer> text_;
  // With KeepOutputAside(): the output, and the text kept aside for it.
  BlockWriter* const final_output_;
  std::unique_ptr<SpillText> aside_;
  std::unique_ptr<BlockWriter> aside_writer_;
};

// An export that writes its points' text with Formatter, a TextFormatter
// over the format's batch, with at most Formatter::kTextPerRecord bytes a
// record.
template <typename Formatter>
class TextExport : public TrackWriter {
 public:
  using Batch = typename Formatter::Batch;

  size_t TextPerRecord() const final { return Formatter::kTextPerRecord; }

 protected:
  TextExport(const TrackOptions& o, BlockWriter* output) : TrackWriter(o, output, false) {}

  // Takes a batch's points, their starts_segment settled, and their text.
  // Returns the export's own first error.
  virtual Status Points(const Batch& b, TextBuffer* text) = 0;

 private:
  std::unique_ptr<TrackFormatter> NewTrackFormatter() const final {
    return std::make_unique<Formatter>(options_);
  }
  std::unique_ptr<TrackBatch> NewBatch() const final { return std::make_unique<Batch>(); }
  Status TakePoints(const TrackBatch& b, TextBuffer* text) final {
    return Points(BatchAs<const Batch>(b), text);
  }
};

// An export that draws the track: it takes the points alone, the glitches
// left out.
class PictureExport : public TrackWriter {
 protected:
  PictureExport(const TrackOptions& o, BlockWriter* output) : TrackWriter(o, output, true) {}

  // Takes a batch's points. Returns the export's own first error.
  virtual Status Points(const TrackBatch& b) = 0;

 private:
  std::unique_ptr<TrackFormatter> NewTrackFormatter() const final {
    return std::make_unique<TrackFormatter>(options_, true);
  }
  std::unique_ptr<TrackBatch> NewBatch() const final { return std::make_unique<TrackBatch>(); }
  Status TakePoints(const TrackBatch& b, TextBuffer* /*text*/) final { return Points(b); }
};

// The writers of each format, as the table of formats (formats.h) makes
// them.
std::unique_ptr<FormatWriter> MakeGpxWriter(const TrackOptions& o, BlockWriter* output);
std::unique_ptr<FormatWriter> MakeGeoJsonWriter(const TrackOptions& o,
                                                BlockWriter* output);
std::unique_ptr<FormatWriter> MakeCsvWriter(const TrackOptions& o, BlockWriter* output);
std::unique_ptr<FormatWriter> MakeSvgWriter(const TrackOptions& o, BlockWriter* output);
std::unique_ptr<FormatWriter> MakeKmlWriter(const TrackOptions& o, BlockWriter* output);
std::unique_ptr<FormatWriter> MakeHtmlWriter(const TrackOptions& o, BlockWriter* output);

}  // namespace conv

#endif  // CONV_TRACK_EXPORT_EXPORT_H_
