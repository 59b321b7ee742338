/*
 * Turns the points and glitches of a track into rows of parallel columns and, alongside, into the
 * figures of a summary. Glitches() stores glitches until AddRows() merges them with the kept
 * points by record number; Fill() writes a row's time, position and segment, and PointAnalysis its
 * state and distance. Some values are known only later, so the analysis goes back and rewrites
 * earlier rows when a segment's last leg or a stop is closed. End() adds the glitches left over
 * before it closes the analysis, which needs the final number of rows.
 */
#include "track/export/track_columns.h"

#include <algorithm>
#include <climits>

#include "track/segments.h"

namespace conv {

PointAnalysis::PointAnalysis(Column<uint8_t>* state, Column<double>* distance_m)
    : state_(state), distance_m_(distance_m) {}

void PointAnalysis::GlitchAt(size_t row, GlitchKind k) {
  (*state_)[row] = k == GlitchKind::kPosition ? kGlitchPosition : kGlitchTime;
  (*distance_m_)[row] = metres_;
}

void PointAnalysis::PointAt(size_t row, const TrackPoint& p) {
  const TrackDistance::Leg leg = distance_.Add(p);
  if (leg.metres > 0) {
    // At a segment's first point, the last leg of the segment before: it
    // ends at that segment's last point.
    if (p.starts_segment) {
      // Say the segment ended at row 7, rows 8 and 9 are glitches and this is row 10: rows 7 to 9
      // get the new sum, so last_kept_ must still be the old row here.
      AddLeg(last_kept_, row, leg.metres);
    } else {
      metres_ += leg.metres;
    }
  }
  (*state_)[row] = kMoving;
  (*distance_m_)[row] = metres_;

  // Read before Add(), which may close the run: a higher count afterwards means that the points
  // before this one formed a stop, and run tells how many.
  const uint64_t run = stops_.run_points(), stops = stops_.count();
  stops_.Add(&p, 1);
  if (stops_.count() != stops) MarkStop(row, run);

  if (kept_ == 0) first_ms_ = min_ms_ = max_ms_ = p.ms;
  last_ms_ = p.ms;
  min_ms_ = std::min(min_ms_, p.ms);
  max_ms_ = std::max(max_ms_, p.ms);
  ++kept_;
  last_kept_ = row;
}

void PointAnalysis::Turn(const TrackPoint* kept, size_t n) { figures_.Add(kept, n); }

void PointAnalysis::AddLeg(size_t from, size_t to, double metres) {
  metres_ += metres;
  std::fill(distance_m_->data() + from, distance_m_->data() + to, metres_);
}

// n counts kept points, not rows. With n 3, end 10 and a glitch at row 8, rows 9, 7 and 6 are
// marked. At least n rows before end must be kMoving, or the walk passes row 0.
void PointAnalysis::MarkStop(size_t end, uint64_t n) {
  // The glitches among them stay glitches.
  for (size_t r = end; n > 0;) {
    if ((*state_)[--r] == kMoving) {
      (*state_)[r] = kStopped;
      --n;
    }
  }
}

void PointAnalysis::Finish(TrackSummary* s) {
  const size_t rows = state_->size();
  const TrackDistance::Leg open = distance_.OpenLeg();
  if (open.metres > 0) AddLeg(last_kept_, rows, open.metres);
  const uint64_t run = stops_.run_points(), stops = stops_.count();
  stops_.Finish();
  if (stops_.count() != stops) MarkStop(rows, run);
  figures_.Finish();

  const bool any = kept_ > 0;
  auto if_any = [any](int64_t v) { return any ? std::optional<int64_t>(v) : std::nullopt; };
  s->points = kept_;
  s->segments = figures_.segments();
  s->gaps = figures_.gaps();
  s->gap_ms = figures_.gap_ms();
  s->back_steps = figures_.back_steps();
  s->first_ms = if_any(first_ms_);
  s->last_ms = if_any(last_ms_);
  s->min_ms = if_any(min_ms_);
  s->max_ms = if_any(max_ms_);
  s->distance_m = figures_.distance().metres();
  s->gap_distance_m = figures_.distance().gap_metres();
  s->moving_ms = figures_.moving_ms();
  s->legs = figures_.legs();
  s->wild_legs = figures_.wild_legs();
  s->typical_kmh10 = figures_.SpeedAt(kTypicalPct);
  s->p95_kmh10 = figures_.SpeedAt(kHighestPct);
  s->fastest_kmh10 = figures_.fastest_kmh10();
  if (s->fastest_kmh10) s->fastest_ms = figures_.fastest_ms();
  s->stops = figures_.stops().count();
  s->stop_ms = figures_.stops().total_ms();
}

TrackColumns::TrackColumns(const TrackOptions& o, BlockWriter* output,
                           uint64_t expect_points)
    : PictureExport(o, output), analysis_(&state_, &distance_m_) {
  time_ms_.Reserve(expect_points);
  lat_.Reserve(expect_points);
  lon_.Reserve(expect_points);
  segment_.Reserve(expect_points);
  state_.Reserve(expect_points);
  distance_m_.Reserve(expect_points);
}

void TrackColumns::Glitches(const Glitch* g, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    ++(g[i].kind == GlitchKind::kPosition ? summary_.glitches_position
                                          : summary_.glitches_time);
  }
  // Dropped glitches are counted all the same but get no row.
  if (!options_.drop_glitches) found_.insert(found_.end(), g, g + n);
}

Status TrackColumns::Points(const TrackBatch& b) {
  AddRows(b.points.data(), b.points.size());
  analysis_.Turn(b.points.data(), b.points.size());
  return Status::OK();
}

void TrackColumns::Fill(size_t r, const TrackPoint& p, bool starts_segment) {
  if (!options_.drop_glitches) {
    // The flag was set for the track without glitches; with glitches as rows, the cut depends on
    // the time of the row before, glitch or not.
    starts_segment = NewSegment(last_ms_, p.ms, kDefaultGapMs);
  }
  // The first row gets 0 whatever its flag says, and the number stays at INT32_MAX so that the
  // cast below holds.
  if (segment_no_ < 0 || (starts_segment && segment_no_ < INT32_MAX)) ++segment_no_;
  last_ms_ = p.ms;
  time_ms_[r] = p.ms;
  lat_[r] = p.lat / 10000.0;
  lon_[r] = p.lon / 10000.0;
  segment_[r] = static_cast<int32_t>(segment_no_);
}

void TrackColumns::AddRows(const TrackPoint* kept, size_t n) {
  // The glitches found so far come before the points kept of the same
  // turn that follow them, and before those of later turns: the filter
  // decides the points in track order.
  const size_t rows = n + found_.size();
  size_t r = time_ms_.size();
  time_ms_.Extend(rows);
  lat_.Extend(rows);
  lon_.Extend(rows);
  segment_.Extend(rows);
  state_.Extend(rows);
  distance_m_.Extend(rows);
  auto g = found_.begin();
  for (const TrackPoint* p = kept; p != kept + n; ++p, ++r) {
    // Both lists must rise by record: kept 5 and 9 with glitches 6, 7 and 12 give rows 5, 6, 7, 9,
    // 12.
    for (; g != found_.end() && g->point.record < p->record; ++g, ++r) {
      Fill(r, g->point, false);
      analysis_.GlitchAt(r, g->kind);
    }
    Fill(r, *p, p->starts_segment);
    analysis_.PointAt(r, *p);
  }
  for (; g != found_.end(); ++g, ++r) {
    Fill(r, g->point, false);
    analysis_.GlitchAt(r, g->kind);
  }
  found_.clear();
}

Status TrackColumns::End(const DumpSummary& dump) {
  AddRows(nullptr, 0);
  analysis_.Finish(&summary_);
  summary_.segment_gap_ms = kDefaultGapMs;
  summary_.glitches = glitches();
  summary_.out_of_range = left_out();
  summary_.lines_not_matched = dump.lines_without_data;
  summary_.length_not_matched = dump.lines_of_other_length;
  summary_.dump_bytes = dump.text_bytes;
  return Status::OK();
}

}  // namespace conv
