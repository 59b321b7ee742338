// The points of a track as columns of numbers (dump_columns.h), for the
// Python module: an export (export.h) that keeps each point's time,
// position and segment, and what the track's analysis says of it:
// its state and the distance travelled up to it, with the figures that the
// HTML report sums up.
//
// The rows are the points of the track in record order, glitches included
// unless TrackOptions::drop_glitches leaves them out, as GPX, GeoJSON, CSV
// and KML have them. Segments are numbered from 0 as those exports cut
// them: where time goes back or on by more than the segment gap between
// two rows (with drop_glitches, as the points kept form them anew).
//
// The analysis (PointAnalysis) sees the track without its glitches, as the
// picture and the report do: the states, the distances and the summary are
// theirs. Each row's distance is the sum of the legs of the distance
// (distance.h) closed up to it, a leg's length added at the point that
// closes it (the last point of a segment for its last leg).

#ifndef CONV_TRACK_EXPORT_TRACK_COLUMNS_H_
#define CONV_TRACK_EXPORT_TRACK_COLUMNS_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "dump_columns.h"
#include "track/analysis/distance.h"
#include "track/export/export.h"
#include "track/analysis/figures.h"
#include "track/analysis/glitches.h"
#include "track/analysis/stops.h"

namespace conv {

// What the analysis says of a point.
enum PointState : uint8_t {
  kMoving = 0,          // a point kept, in no stop
  kStopped = 1,         // a point kept, within a stop (stops.h)
  kGlitchPosition = 2,  // a glitch: a position out of reach
  kGlitchTime = 3,      // a glitch: a time out of line
};

// The figures of the HTML report's summary, the same numbers (none where
// the report has null).
struct TrackSummary {
  uint64_t points = 0;  // kept: the glitches left out
  uint64_t segments = 0;
  uint64_t gaps = 0;
  int64_t gap_ms = 0;
  uint64_t back_steps = 0;
  int64_t segment_gap_ms = 0;
  std::optional<int64_t> first_ms, last_ms, min_ms, max_ms;
  double distance_m = 0;
  double gap_distance_m = 0;
  int64_t moving_ms = 0;
  uint64_t legs = 0;
  uint64_t wild_legs = 0;
  // Tenths of km/h.
  std::optional<int64_t> typical_kmh10, p95_kmh10, fastest_kmh10;
  std::optional<int64_t> fastest_ms;
  uint64_t glitches = 0;
  uint64_t glitches_position = 0, glitches_time = 0;
  uint64_t stops = 0;
  int64_t stop_ms = 0;
  uint64_t out_of_range = 0;
  uint64_t lines_not_matched = 0;
  uint64_t length_not_matched = 0;
  uint64_t dump_bytes = 0;  // of text read
};

// The states and distances of the rows, and the summary: the one place
// that takes them from the track's analysis (glitches.h, stops.h,
// distance.h, figures.h). Rows come in track order, each once, after the
// columns have room for them.
class PointAnalysis {
 public:
  PointAnalysis(Column<uint8_t>* state, Column<double>* distance_m);

  // Row row is a glitch of kind k.
  void GlitchAt(size_t row, GlitchKind k);
  // Row row is p, a point kept, its starts_segment set for the track
  // without glitches.
  void PointAt(size_t row, const TrackPoint& p);
  // After the rows of a turn: the points kept among them, in order.
  void Turn(const TrackPoint* kept, size_t n);
  // After the last row: the analysis' part of the summary.
  void Finish(TrackSummary* s);

 private:
  // Rows [from, to) take the leg of metres closed at row from.
  void AddLeg(size_t from, size_t to, double metres);
  // The n points kept before row end form a stop.
  void MarkStop(size_t end, uint64_t n);

  Column<uint8_t>* state_;
  Column<double>* distance_m_;
  double metres_ = 0;  // the legs closed so far
  bool any_kept_ = false;
  size_t last_kept_ = 0;  // the row
  TrackDistance distance_;
  StopFinder stops_;
  TrackFigures figures_;
  uint64_t kept_ = 0;
  int64_t first_ms_ = 0, last_ms_ = 0, min_ms_ = 0, max_ms_ = 0;
};

class TrackColumns : public PictureExport {
 public:
  // expect_points: how many points to make room for at once (a guess).
  TrackColumns(const TrackOptions& o, BlockWriter* output, uint64_t expect_points = 0);

  Column<int64_t>& time_ms() { return time_ms_; }  // UTC, ms since 1970
  Column<double>& lat() { return lat_; }            // degrees
  Column<double>& lon() { return lon_; }
  Column<int32_t>& segment() { return segment_; }   // from 0
  Column<uint8_t>& state() { return state_; }       // a PointState
  Column<double>& distance_m() { return distance_m_; }
  // Once the conversion has finished.
  const TrackSummary& summary() const { return summary_; }

 private:
  void Glitches(const Glitch* g, size_t n) override;
  Status Points(const TrackBatch& b) override;
  Status End(const DumpSummary& dump) override;

  // Adds rows for the points kept of b (none at the end) and the glitches
  // found before them.
  void AddRows(const TrackPoint* kept, size_t n);
  // The row at r of p: its time, position and segment.
  void Fill(size_t r, const TrackPoint& p, bool starts_segment);

  Column<int64_t> time_ms_;
  Column<double> lat_, lon_;
  Column<int32_t> segment_;
  Column<uint8_t> state_;
  Column<double> distance_m_;
  PointAnalysis analysis_;
  std::vector<Glitch> found_;  // glitches without a row yet
  int64_t segment_no_ = -1;
  int64_t last_ms_ = 0;  // of the last row
  TrackSummary summary_;
};

}  // namespace conv

#endif  // CONV_TRACK_EXPORT_TRACK_COLUMNS_H_
