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

#ifndef CONV_TRACK_EXPORT_H_
#define CONV_TRACK_EXPORT_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "block_writer.h"
#include "conversion.h"
#include "record.h"
#include "status.h"
#include "track/formats.h"
#include "track/glitches.h"
#include "track/point.h"
#include "track/text.h"

namespace conv {

// A record left out of the track, and its index in the byte stream.
struct LeftOut {
  uint64_t index;
  data d;
};

// A batch of records as an export takes it.
struct TrackBatch : Prepared {
  // The points, in record order. points[0].starts_segment says only that it
  // is the batch's first; the writer settles it.
  std::vector<TrackPoint> points;
  std::vector<LeftOut> left_out;
  // For an export that writes the text of its points in pieces (KML, three;
  // GeoJSON, four): where all but the last end in the text.
  size_t piece_ends[3] = {0, 0, 0};
  // For GeoJSON: whether a line of the batch's points crosses 180 degrees.
  bool crosses = false;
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

class TrackFormatter : public BatchFormatter {
 public:
  // For an export with o, a picture or not: where the glitches are found,
  // it measures the step to each point but a batch's first.
  explicit TrackFormatter(const TrackOptions& o, bool picture = false);

  void Prepare(const Records& r, Prepared* prepared, TextBuffer* text) final;

  // For an export that writes its points' text: appends the text of b's
  // points, with what goes before each point that starts a segment, except
  // what depends on points[0] and those before it (its writer puts that
  // in), and sets b's pieces if it writes pieces; at most its writer's
  // TextPerRecord() bytes a point, and kTextSlack bytes more. Called while
  // preparing, or in the turn when glitches are left out.
  virtual void Text(TrackBatch* /*b*/, TextBuffer* /*text*/) {}

 private:
  // Sets the step_m of b's points but the first.
  void Measure(TrackBatch* b);

  int64_t gap_ms_;
  int64_t from_ms_, to_ms_;
  bool text_ahead_;  // the points' text is written while preparing
  bool measure_;     // the steps are measured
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
  TrackWriter(const TrackOptions& o, BlockWriter* output, bool picture = false);

  // The formatter of the export.
  virtual std::unique_ptr<TrackFormatter> NewTrackFormatter() const {
    return std::make_unique<TrackFormatter>(options_, picture_);
  }
  // Writes the start of the export, before anything else.
  virtual void Head() {}
  // Takes a batch's points, their starts_segment settled, and text: what
  // the export's formatter appended. Returns the export's own first error.
  virtual Status Points(const TrackBatch& b, TextBuffer* text) = 0;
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
  const bool picture_;

 private:
  void StartOnce();
  // The first failure of the output kept aside, if it is.
  Status AsideStatus() const;
  // Writes the output kept aside to the output.
  Status WriteAside();
  // Hands the points kept of the batch (kept_) to the export, their text
  // written now, with text_wanted.
  Status TakeKept(bool text_wanted);

  uint64_t left_out_ = 0;
  uint64_t glitches_ = 0;
  bool any_point_ = false;
  int64_t last_ms_ = 0;
  bool started_ = false;
  Status failed_;
  std::string message_;  // a warning's text
  // When glitches are left out: the filter, the points kept and glitches
  // found in a turn, and the formatter and text of the points kept.
  std::unique_ptr<GlitchFilter> filter_;
  TrackBatch kept_;
  std::vector<Glitch> found_;
  std::unique_ptr<TrackFormatter> formatter_;
  TextBuffer text_;
  // With KeepOutputAside(): the output, and the text kept aside for it.
  BlockWriter* const final_output_;
  std::unique_ptr<SpillText> aside_;
  std::unique_ptr<BlockWriter> aside_writer_;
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

#endif  // CONV_TRACK_EXPORT_H_
