// Motion: whether each point of a track was taken moving, in a short pause
// or in a stop, from the positions alone, in bounded memory.
//
// The points come in track order, without glitches, cut into runs: a run
// ends where a segment ends (time goes backwards or moves on by more than
// the segment gap) or where a step is faster than the speed ceiling
// (track_analysis.h). Nothing below looks across the end of a run. Positions
// are taken on a plane local to where they are compared: y the latitude and
// x the longitude (unwrapped along the run) times the cosine of the
// latitude of the first position compared, in 1/10000 degree, then metres
// (kMetresPerUnit).
//
// 1. Blocks. Time is cut into blocks of kBlockMs from 1970. A block of a run
//    holds the run's points whose time falls in it; its centre is their mean
//    position and mean time. The speed of a block is the distance from the
//    centre of the run's block before it that has points to its own centre,
//    over the time between the two; the run's first block has none. The
//    reference speed of a block is the higher of two medians (the larger
//    middle value of an even count), of the speeds of the run's blocks
//    among the kRefBlocks before it and among the kRefBlocks after it; 0
//    where there are none.
//
// 2. The smoothed speed of a point at time t, with the reference speed v_ref
//    of its block: h = kSmoothCellM / v_ref, within [kSmoothMinMs,
//    kSmoothMaxMs]; the points of the run before it with times from t - h
//    on are before (or, if
//    none, the point before it in the run; or, at the run's first point,
//    the point itself) and it and those after it in [t, t + h) are after
//    (in the order of the points, where times repeat); the smoothed speed is
//    the distance between the mean positions of before and after over the
//    time between their mean times (0 where that time is not positive).
//    Over h, the staircase of the records' grid (11 m of latitude) and the
//    jitter of the fixes average out; and where the track halts, the
//    smoothed speed falls through half the speed it had at the very moment
//    of the halt, whatever that speed was.
//
// 3. Pauses. A point is slow when its smoothed speed is below the higher of
//    kHaltMmps (0.3 m/s, about 1 km/h) and half its block's reference speed.
//    A pause is a maximal run of successive slow points, at least one of
//    which is below kHaltMmps: the track came to a halt, and the pause runs
//    from where it fell below half its speed to where it rose above it
//    again. A slowdown that never halts is no pause.
//
// 4. Wander. Where buildings or a roof block the sky, the fixes of a
//    receiver standing still wander tens of metres about it, a random walk
//    pulled back to the spot, fast at the scale of seconds and going nowhere
//    at the scale of minutes: a test of the smoothed speed cannot tell it
//    from movement, but the way the block centres move can. Windows of
//    kWanderBlocks (18) successive blocks of a run, each holding points,
//    are tested: with d1 the mean square distance between centres 1 block
//    apart and d3 that between centres 3 blocks apart (all such pairs of
//    the window), and L the length of the line through its centres, the
//    window is still when d3 < 3 d1 (the centres do not move on as far in
//    three blocks as steady movement, or a random walk, would) and L >=
//    kWanderMinM (it moves enough for the wander not to be the noise of a
//    fix standing still, which the pauses find). A wander span is a maximal
//    run of blocks covered by still windows. At each end of a span, the
//    points outside the circle of its first (or last) still window are left
//    out: the circle is around the mean position of the window's points,
//    of radius twice the root mean square of their distances from it, and at
//    least kWanderTrimMinM; the span runs from its first point within the
//    first window's circle to its last point within the last window's.
//    Movement in a loop that takes less than about a minute to go round
//    reads as wander; a slow walk up and down the aisles of a hall does not.
//
// 5. Halts. A point is halted when it is in a pause or a wander span. A run
//    of halted points, the run of moving points after it (lasting at most
//    kJoinMaxMs) and the next run of halted points become one halt when
//    every point of the moving run, and the first point of the next halt,
//    lie within kJoinM of the mean position of the halted points so far: a
//    receiver standing still whose smoothed speed rises for a moment does
//    not move on.
//
// 6. A halt that lasts kStopMinMs or more, from its first point to its last,
//    is a stop: its points are stopped. The points of shorter halts are
//    paused (a traffic light, a look at a shop window). Every other point is
//    moving.
//
// The decision about a point needs the points up to kLookMs after it and
// from kContextMs before it; the filter holds those, and no more than
// kMaxHeld points: where more come within that time, the oldest are decided
// with the points that it holds.

#ifndef CONV_TRACK_ANALYSIS_MOTION_H_
#define CONV_TRACK_ANALYSIS_MOTION_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "track/point.h"

namespace conv {

constexpr int64_t kBlockMs = 10000;
constexpr int kRefBlocks = 6;
constexpr int kSmoothCellM = 16;
constexpr int64_t kSmoothMinMs = 10000;
constexpr int64_t kSmoothMaxMs = 25000;
constexpr int kHaltMmps = 300;  // mm/s
constexpr int kWanderBlocks = 18;
constexpr int kWanderMinM = 120;
constexpr int kWanderTrimMinM = 15;
constexpr int kJoinM = 25;
constexpr int64_t kJoinMaxMs = 60000;
constexpr int64_t kStopMinMs = 3 * 60 * 1000;

enum class Motion : uint8_t {
  kMoving,
  kPaused,   // in a halt shorter than kStopMinMs
  kStopped,  // in a stop
};

// A point of a run, as the motion filter takes it.
struct RunPoint {
  TrackPoint point;
  bool starts_run;  // the first point, or the first of a new run
};

// A point as decided, and its place in the halt it lies in (for the stops).
struct MovedPoint {
  TrackPoint point;
  bool starts_run;
  Motion motion;
};

class MotionFilter {
 public:
  static constexpr int64_t kLookMs = (kWanderBlocks + 2) * kBlockMs;
  static constexpr int64_t kContextMs = 400000;
  static constexpr size_t kMaxHeld = 1 << 16;

  MotionFilter();

  // Takes the next point and appends those decided, in order, to *out.
  void Add(const RunPoint& p, std::vector<MovedPoint>* out);
  // After the last point: decides the rest.
  void Finish(std::vector<MovedPoint>* out);

 private:
  // A point in the window of the filter.
  struct Fix {
    TrackPoint point;
    bool starts_run;
    uint32_t run;      // which run, counting from 0
    int64_t run_ms;    // the time of its run's first point
    int64_t lon_u;     // unwrapped along its run
    double v = 0;      // smoothed speed, m/s
    bool slow = false;
    bool halt = false;   // below kHaltMmps
    bool wander = false;
  };
  struct Block;

  // Works out the smoothed speeds and wander of the points from featured_
  // on whose look-ahead is in the window (all of them with all), and hands
  // them on.
  void Feature(bool all, std::vector<MovedPoint>* out);
  // Stage two: the pauses, from the slow points in order.
  void Pauses(const Fix& f, std::vector<MovedPoint>* out);
  void EndSlowRun(std::vector<MovedPoint>* out);
  // Stage three: halts joined and stops.
  void Halts(const Fix& f, bool halted, std::vector<MovedPoint>* out);
  void EndRun(std::vector<MovedPoint>* out);
  void CloseHalt(std::vector<MovedPoint>* out);
  void Emit(const Fix& f, Motion m, std::vector<MovedPoint>* out);
  bool NearHalt(const Fix& f) const;

  // The window: fixes_[0] is the point numbered base_; points before
  // featured_ have been handed on.
  std::deque<Fix> fixes_;
  uint64_t base_ = 0, featured_ = 0;
  bool any_ = false;
  uint32_t run_ = 0;
  int64_t run_ms_ = 0;
  int32_t last_lon_ = 0;
  int64_t last_lon_u_ = 0;

  // Stage two: the slow points waiting for a halt, and whether their run
  // has one.
  std::vector<Fix> slow_;
  bool slow_halted_ = false;

  // Stage three: the halt under way (its points waiting to know whether it
  // is a stop), then the moving points after it that may yet join it.
  bool in_halt_ = false;     // the last point was halted
  bool halt_open_ = false;   // a halt may still grow
  bool halt_is_stop_ = false;
  int64_t halt_first_ms_ = 0, halt_last_ms_ = 0;
  int64_t halt_lat_sum_ = 0, halt_lon_sum_ = 0, halt_n_ = 0;  // its halted points
  std::vector<Fix> halt_points_;
  std::vector<Fix> between_;  // moving, after the halt
};

}  // namespace conv

#endif  // CONV_TRACK_ANALYSIS_MOTION_H_
