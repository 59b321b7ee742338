/*
 * Turns the points of a track into analysed points, each with a state, the distance and the moving
 * time so far, and into speed legs. Points pass the glitch filter; those kept are marked where a
 * run starts and go to the motion filter, which decides them later. Each decided point is held
 * until its successor shows whether it ends its run, then settled, which updates the totals and
 * writes it out. Glitches wait in a queue for their place in track order. Finish must follow the
 * last Add, since it flushes both filters and the held point.
 */
#include "track/analysis/track_analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "track/geo.h"
#include "track/segments.h"

namespace conv {

namespace {

constexpr double kCeilingMps = kCeilingKmh / 3.6;

double Metres(const TrackPoint& a, const TrackPoint& b) {
  return FastGreatCircle(a.lat, a.lon, CosLatitude(a.lat), b.lat, b.lon, CosLatitude(b.lat));
}

PointState StateOf(Motion m) {
  switch (m) {
    case Motion::kMoving:
      return PointState::kMoving;
    case Motion::kPaused:
      return PointState::kPaused;
    case Motion::kStopped:
      return PointState::kStopped;
  }
  return PointState::kMoving;
}

}  // namespace

TrackAnalysis::TrackAnalysis() : glitches_(kDefaultGapMs) {}

void TrackAnalysis::Add(const TrackPoint* points, size_t n, AnalysisOutput* out) {
  kept_.clear();
  found_.clear();
  glitches_.Add(points, n, &kept_, &found_);
  // The points kept and the glitches, each in track order: merged by record.
  size_t g = 0;
  for (const TrackPoint& p : kept_) {
    for (; g < found_.size() && found_[g].point.record < p.record; ++g) Glitch(found_[g], out);
    Kept(p, out);
  }
  for (; g < found_.size(); ++g) Glitch(found_[g], out);
}

void TrackAnalysis::Finish(AnalysisOutput* out) {
  kept_.clear();
  found_.clear();
  glitches_.Finish(&kept_, &found_);
  size_t g = 0;
  for (const TrackPoint& p : kept_) {
    for (; g < found_.size() && found_[g].point.record < p.record; ++g) Glitch(found_[g], out);
    Kept(p, out);
  }
  for (; g < found_.size(); ++g) Glitch(found_[g], out);
  moved_.clear();
  // The glitch filter is flushed first because its last kept points still have to enter the motion
  // filter.
  motion_.Finish(&moved_);
  for (const MovedPoint& m : moved_) Moved(m, out);
  if (held_) {
    held_ = false;
    last_run_point_ = true;
    Settle(out);
  }
  // The glitches after the last point of the track.
  for (const struct Glitch& q : glitch_queue_) {
    out->points.push_back(AnalysedPoint{
        q.point,
        q.kind == GlitchKind::kTime ? PointState::kGlitchTime : PointState::kGlitchPosition,
        false, distance_m_, moving_ms_});
  }
  glitch_queue_.clear();
  glitch_after_.clear();
}

// Until the first kept point arrives both counts are 0 and a glitch goes straight out. From then
// until Finish at least the newest track point is unsettled, so glitches are queued with the
// number of track points before them.
void TrackAnalysis::Glitch(const struct Glitch& g, AnalysisOutput* out) {
  // It goes out after the track points before it, which the motion filter
  // may still hold.
  if (settled_ == track_points_ && !held_) {
    out->points.push_back(AnalysedPoint{
        g.point,
        g.kind == GlitchKind::kTime ? PointState::kGlitchTime : PointState::kGlitchPosition,
        false, distance_m_, moving_ms_});
    return;
  }
  glitch_queue_.push_back(g);
  glitch_after_.push_back(track_points_);
}

void TrackAnalysis::Kept(const TrackPoint& p, AnalysisOutput* out) {
  bool starts_run = !any_kept_ || p.starts_segment;
  if (!starts_run) {
    const double d = p.step_m >= 0 ? p.step_m : Metres(last_kept_, p);
    const double dt_s = static_cast<double>(p.ms - last_kept_.ms) / 1000;
    // The allowance grows with the time between the points, so a long step is accepted after a
    // long wait; the fixed part keeps position noise between close points from cutting a run.
    starts_run = d > kGlitchJumpM + kCeilingMps * dt_s;
  }
  any_kept_ = true;
  last_kept_ = p;
  ++track_points_;
  moved_.clear();
  motion_.Add(RunPoint{p, starts_run}, &moved_);
  for (const MovedPoint& m : moved_) Moved(m, out);
}

void TrackAnalysis::Moved(const MovedPoint& m, AnalysisOutput* out) {
  // The point held ends its run when this one starts a new one.
  if (held_) {
    last_run_point_ = m.starts_run;
    Settle(out);
  }
  hold_ = m;
  held_ = true;
}

void TrackAnalysis::Settle(AnalysisOutput* out) {
  const MovedPoint& m = hold_;
  const TrackPoint& p = m.point;
  held_ = false;
  // The glitches before it.
  size_t q = 0;
  // A glitch queued after 5 track points goes out once settled_ is 5, just before the sixth point.
  for (; q < glitch_queue_.size() && glitch_after_[q] <= settled_; ++q) {
    const struct Glitch& g = glitch_queue_[q];
    out->points.push_back(AnalysedPoint{
        g.point,
        g.kind == GlitchKind::kTime ? PointState::kGlitchTime : PointState::kGlitchPosition,
        false, distance_m_, moving_ms_});
  }
  glitch_queue_.erase(glitch_queue_.begin(), glitch_queue_.begin() + q);
  glitch_after_.erase(glitch_after_.begin(), glitch_after_.begin() + q);
  ++settled_;

  if (m.starts_run) {
    // The distance across a gap is kept apart from distance_m_, and a run that starts by a jump
    // within a segment adds to neither.
    if (any_out_ && p.starts_segment && p.ms > last_out_.ms) {
      gap_distance_m_ += Metres(last_out_, p);
      ++gaps_;
    }
    anchored_ = false;
    any_leg_point_ = false;
    speed_open_ = false;
    leg_crosses_stop_ = false;
  } else if (last_motion_ == Motion::kMoving) {
    // The time between two points counts by the state of the earlier one. It is added before any
    // leg is closed below, because legs measure moving time up to this point.
    moving_ms_ += p.ms - last_out_.ms;
  }
  if (m.motion == Motion::kStopped) {
    // A stretch between stops ends; the leg under way crosses the stop.
    SpeedStretchEnd(out);
    // The anchor stays where it was, so the distance leg goes on from before the stop to the first
    // point far enough after it.
    leg_crosses_stop_ = anchored_;
  } else {
    any_leg_point_ = true;
    last_leg_point_ = p;
    if (!anchored_) {
      anchored_ = true;
      anchor_ = p;
      anchor_cos_ = CosLatitude(p.lat);
      OpenSpeedLeg(p);
    } else {
      // Far in latitude and longitude together below a leg by a margin that
      // covers the distance's own error, the leg goes on unmeasured.
      const double dy = std::abs(static_cast<double>(p.lat) - anchor_.lat);
      const double dx = std::abs(static_cast<double>(LonStep(anchor_.lon, p.lon)));
      // dx is not shrunk by the cosine of the latitude, so the sum can overstate the distance but
      // not hide a full leg; points near the anchor are spared the cosine and great circle.
      if ((dy + dx) * kMetresPerUnit >= kLegM * (1 - 1e-6)) {
        const double c = CosLatitude(p.lat);
        const double d = FastGreatCircle(anchor_.lat, anchor_.lon, anchor_cos_, p.lat, p.lon, c);
        if (d >= kLegM) {
          CloseLeg(p, d, out);
          anchor_ = p;
          anchor_cos_ = c;
          if (!speed_open_) OpenSpeedLeg(p);
        }
      }
    }
  }
  if (last_run_point_ && anchored_ && any_leg_point_ &&
      last_leg_point_.record != anchor_.record) {
    // The run's last, shorter leg, to its last point not stopped.
    CloseLeg(last_leg_point_, Metres(anchor_, last_leg_point_), out);
    // anchor_cos_ may stay stale here, as the next point starts a run and clears anchored_.
    anchor_ = last_leg_point_;
  }
  // Comes after the last leg is closed, so that its metres count in the stretch.
  if (last_run_point_) SpeedStretchEnd(out);
  out->points.push_back(AnalysedPoint{p, StateOf(m.motion), m.starts_run, distance_m_, moving_ms_});
  any_out_ = true;
  last_out_ = p;
  last_motion_ = m.motion;
  last_run_point_ = false;
}

void TrackAnalysis::OpenSpeedLeg(const TrackPoint& p) {
  speed_open_ = true;
  speed_from_record_ = p.record;
  speed_from_ms_ = p.ms;
  speed_metres_ = 0;
  // A snapshot of the running total: a leg opened at 40000 and closed at 70000 has 30000 ms of
  // moving time.
  speed_from_moving_ms_ = moving_ms_;
}

void TrackAnalysis::CloseLeg(const TrackPoint& end, double metres, AnalysisOutput* out) {
  // Added before the returns below, so a leg across a stop still counts in the track's distance.
  distance_m_ += metres;
  // A leg that crossed a stop belongs to no speed leg: the stretch before
  // the stop has ended, and the next starts at its end.
  if (leg_crosses_stop_) {
    leg_crosses_stop_ = false;
    return;
  }
  if (!speed_open_) return;
  speed_metres_ += metres;
  const int64_t moving = moving_ms_ - speed_from_moving_ms_;
  // Both the length and the moving time must be reached; until then further distance legs are
  // added to the same speed leg.
  if (speed_metres_ >= kSpeedLegM && moving >= kSpeedLegMs) {
    out->speed_legs.push_back(SpeedLeg{speed_from_record_, end.record, speed_from_ms_, end.ms,
                                       speed_metres_, moving, true});
    speed_from_record_ = end.record;
    speed_from_ms_ = end.ms;
    speed_metres_ = 0;
    speed_from_moving_ms_ = moving_ms_;
  }
}

// Closes what is left of a stretch at a stop or the end of a run. The remainder needs enough
// moving time but not the full length, and is marked false to tell it from full legs; a shorter
// one is dropped.
void TrackAnalysis::SpeedStretchEnd(AnalysisOutput* out) {
  if (!speed_open_) return;
  speed_open_ = false;
  const int64_t moving = moving_ms_ - speed_from_moving_ms_;
  if (moving >= kSpeedLegMs && speed_metres_ > 0) {
    out->speed_legs.push_back(SpeedLeg{speed_from_record_, last_leg_point_.record, speed_from_ms_,
                                       last_leg_point_.ms, speed_metres_, moving, false});
  }
}

}  // namespace conv
