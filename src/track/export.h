// The export of a track: whole records in, the text of one export out.
//
// Every record whose latitude is within [-90, 90] and longitude within
// [-180, 180] degrees is a point of the track, in record order; any other is
// left out with the warning
//
//   Position out of range in record INDEX: LAT, LON
//
// (INDEX counting from 0 at the first record of the dump, LAT and LON as in
// the listing). Times are UTC instants, Time seconds plus Msec milliseconds.
// The track is split into segments where time goes backwards or moves on by
// more than TrackOptions::gap_ms.
//
// An export is a format (conversion.h) in two halves:
//  - TrackFormatter, on either thread, decodes a batch of records into a
//    TrackBatch: its points and the records left out. An export whose text
//    for a point depends on little before it (whether the point starts a
//    segment; for GeoJSON, whether the segment before it has one point)
//    writes the points' text there too, all of it but what the batch's
//    first point settles (GPX, CSV, KML, GeoJSON).
//  - TrackWriter, in the batch's turn, warns about the records left out,
//    settles whether the batch's first point starts a segment, and hands the
//    points and their text to the export.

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
#include "track/geo.h"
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
  // When measured: the path length from points[0] to the last point, along
  // each segment.
  ExactLength inner_length = 0;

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
  TrackFormatter(const TrackOptions& o, bool measure);

  void Prepare(const Records& r, Prepared* prepared, TextBuffer* text) final;

 protected:
  // For an export that writes its points' text while preparing: appends
  // the text of b's points, with what goes before each point that starts a
  // segment, except what depends on points[0] and those before it (its
  // writer puts that in), and sets b->piece_ends if it writes pieces; at
  // most its writer's TextPerRecord() bytes a point, and kTextSlack bytes
  // more.
  virtual void Text(TrackBatch* /*b*/, TextBuffer* /*text*/) {}

 private:
  int64_t gap_ms_;
  bool measure_;
};

class TrackWriter : public FormatWriter {
 public:
  ~TrackWriter() override;

  std::unique_ptr<BatchFormatter> NewFormatter() const override;
  std::unique_ptr<Prepared> NewPrepared(size_t max_records) const final;
  Status Write(Prepared* prepared, TextBuffer* text, RecordWarnings* warnings) final;
  Status Finish(const DumpSummary& dump) final;

 protected:
  // An export writing to output; with measure, it measures the track's
  // length.
  TrackWriter(const TrackOptions& o, BlockWriter* output, bool measure = false);

  // Writes the start of the export, before anything else.
  virtual void Head() {}
  // Takes a batch's points, points[0].starts_segment settled, and text: what
  // the export's formatter appended. Returns the export's own first error.
  virtual Status Points(const TrackBatch& b, TextBuffer* text) = 0;
  // Writes the end of the export, given what was seen of the dump.
  virtual Status End(const DumpSummary& dump) = 0;

  // A sink for an ExportBuffer whose pieces go to the output.
  ExportBuffer::Sink ToOutput() const;

  // The length of the track so far, in metres, when measured.
  double metres() const { return length_.metres(); }
  // The records left out so far.
  uint64_t left_out() const { return left_out_; }

  const TrackOptions options_;
  BlockWriter* const output_;

 private:
  void StartOnce();

  bool measure_;
  PathLength length_;
  uint64_t left_out_ = 0;
  bool any_point_ = false;
  int64_t last_ms_ = 0;
  bool started_ = false;
  Status failed_;
  std::string message_;  // a warning's text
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
