// The analysis of a track: one pass over its points, in order and in bounded
// memory, that gives each point its state and the running figures that the
// picture, the report and its selections derive from.
//
// 1. Glitches (glitches.h) are found and kept apart: a glitch has the state
//    of its kind and takes no part in what follows; the other points form
//    the track.
// 2. Runs. The track is cut where a segment ends (time goes backwards or
//    moves on by more than the segment gap, segments.h) and where a step
//    between successive points is faster than anything that carries a
//    logger: longer than kGlitchJumpM plus the distance that kCeilingKmh
//    covers in its time. Such a step never adds distance, time moving or
//    speed, whatever the track's usual speed: a track that jumps between
//    cities every second has no plausible movement.
// 3. Motion (motion.h): each point of a run is moving, paused or stopped.
// 4. Legs. Within each run, over its points that are not stopped: a leg
//    runs from its anchor (at first the run's first such point) to the
//    first later one at least kLegM metres away (great-circle), which is the
//    next anchor; the run's last such point ends its last, shorter leg. A
//    leg across a stop goes from the last point before it to the first
//    point after it that is far enough: the wander of a stop adds nothing.
//    The distance is the sum of the legs. Across a gap in time between
//    segments, the straight line from the end of one to the start of the
//    next is the distance across the gap, summed apart; across a step back
//    in time or a step faster than the ceiling, nothing is added.
// 5. Time moving: the time from each point to the next within a run,
//    where the point is moving.
// 6. Running figures: at each point, the distance of the legs that end at
//    it or before it, and the time moving up to it. A glitch carries those
//    of the point before it.
// 7. Speed legs. Within each stretch of a run between stops, successive legs
//    are joined until they hold at least kSpeedLegM metres and kSpeedLegMs
//    of time moving; the speed of the speed leg is its distance over its
//    time moving. A stretch's last legs that fall short of that are a speed
//    leg if they hold kSpeedLegMs of time moving, and no speed leg
//    otherwise.
//
// The decisions about a point need the points up to a few minutes after it
// (glitches.h, motion.h); the analysis holds those, and hands on each point
// once it is decided.

#ifndef CONV_TRACK_ANALYSIS_TRACK_ANALYSIS_H_
#define CONV_TRACK_ANALYSIS_TRACK_ANALYSIS_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "track/analysis/glitches.h"
#include "track/analysis/motion.h"
#include "track/point.h"

namespace conv {

constexpr int kCeilingKmh = 1200;
constexpr int kLegM = 25;
constexpr int kSpeedLegM = 200;
constexpr int64_t kSpeedLegMs = 60000;

enum class PointState : uint8_t {
  kMoving = 0,
  kPaused = 1,
  kStopped = 2,
  kGlitchPosition = 3,
  kGlitchTime = 4,
};

inline bool IsGlitch(PointState s) {
  return s == PointState::kGlitchPosition || s == PointState::kGlitchTime;
}

struct AnalysedPoint {
  // For a point of the track, starts_segment says whether it starts a
  // segment of the track without glitches.
  TrackPoint point;
  PointState state;
  bool starts_run;     // the first point of a run (of the track)
  double distance_m;   // the running distance, legs ended here included
  int64_t moving_ms;   // the running time moving
};

// A speed leg, by the records of its ends: the points after the first up to
// the last lie in it.
struct SpeedLeg {
  uint64_t from_record, to_record;
  int64_t from_ms, to_ms;
  double metres;
  int64_t moving_ms;
  bool full;  // at least kSpeedLegM and kSpeedLegMs; else a stretch's rest
};

// What an analysis hands on for a batch of points.
struct AnalysisOutput {
  std::vector<AnalysedPoint> points;  // in track order, glitches among them
  std::vector<SpeedLeg> speed_legs;   // closed, in order
  void Clear() {
    points.clear();
    speed_legs.clear();
  }
};

class TrackAnalysis {
 public:
  TrackAnalysis();

  // Takes the next n points of the track (in range and window), in record
  // order, and appends what is decided to *out.
  void Add(const TrackPoint* points, size_t n, AnalysisOutput* out);
  // After the last point.
  void Finish(AnalysisOutput* out);

  // After Finish(): the totals.
  double distance_m() const { return distance_m_; }
  double gap_distance_m() const { return gap_distance_m_; }
  uint64_t gaps() const { return gaps_; }
  int64_t moving_ms() const { return moving_ms_; }

 private:
  // Takes the glitch filter's output.
  void Kept(const TrackPoint& p, AnalysisOutput* out);
  void Glitch(const struct Glitch& g, AnalysisOutput* out);
  // Takes the motion filter's output.
  void Moved(const MovedPoint& m, AnalysisOutput* out);
  void EndRun(AnalysisOutput* out);
  // The next point of the track, with its state, once the one before it is
  // settled (held_).
  void Settle(AnalysisOutput* out);
  void CloseLeg(const TrackPoint& end, double metres, AnalysisOutput* out);
  void OpenSpeedLeg(const TrackPoint& p);
  void SpeedStretchEnd(AnalysisOutput* out);

  GlitchFilter glitches_;
  MotionFilter motion_;
  std::vector<TrackPoint> kept_;
  std::vector<struct Glitch> found_;
  std::vector<MovedPoint> moved_;
  // Glitches waiting for the point of the track before them to be handed
  // on (they carry its running figures).
  std::vector<struct Glitch> glitch_queue_;
  std::vector<uint64_t> glitch_after_;  // how many track points come first

  // Runs.
  bool any_kept_ = false;
  TrackPoint last_kept_{};
  uint64_t track_points_ = 0;   // handed to the motion filter
  uint64_t settled_ = 0;        // handed on

  // The point held until the next shows whether it ends its run.
  bool held_ = false;
  MovedPoint hold_{};
  // Legs.
  bool anchored_ = false;
  TrackPoint anchor_{};
  double anchor_cos_ = 1;
  bool last_run_point_ = false;
  bool leg_crosses_stop_ = false;  // a stop lies between the anchor and now
  TrackPoint last_leg_point_{};  // the last point not stopped of the run
  bool any_leg_point_ = false;
  // Running figures.
  double distance_m_ = 0, gap_distance_m_ = 0;
  uint64_t gaps_ = 0;
  int64_t moving_ms_ = 0;
  bool any_out_ = false;
  TrackPoint last_out_{};
  Motion last_motion_ = Motion::kMoving;
  // Speed legs: the one under way.
  bool speed_open_ = false;
  uint64_t speed_from_record_ = 0;
  int64_t speed_from_ms_ = 0;
  double speed_metres_ = 0;
  int64_t speed_from_moving_ms_ = 0;
};

}  // namespace conv

#endif  // CONV_TRACK_ANALYSIS_TRACK_ANALYSIS_H_
