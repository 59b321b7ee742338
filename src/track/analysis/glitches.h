// Glitches: the fixes that a receiver got wrong, found in a bounded window
// of the track and left out of its picture and figures.
//
// A step is the way from one point to a later one. It is a break in time
// when time goes backwards or moves on by more than the segment gap, and
// implausible when it is longer than
//
//   kGlitchJumpM + kGlitchSpeedFactor * usual speed * its time,
//
// the usual speed being the higher of the median speeds of the
// kGlitchSpeedSteps steps between successive points up to the step's start
// and of those from its end on (leaving out steps that are breaks in time,
// and taking fewer at the ends of the track). Distances are great-circle
// distances (a point's step_m, where known). The rule scales with the track: a walker's 2.5 km jump in a second is as
// implausible as an airliner's 500 km one, while a train, a plane or a
// ferry that keeps its speed never is, and a few wild steps do not move a
// median.
//
// The track is read in order from a point kept, the anchor, to the next
// point, x. A step from the anchor to x that is neither a break nor
// implausible keeps x. Otherwise:
//  - out and back: when a later point among the next kGlitchMaxRun can be
//    reached from the anchor by a step that is neither, the points before
//    it are glitches (in position, or in time when the step into them was a
//    break in time: a clock that jumped forward or back);
//  - a stray start or end: when the step is implausible or goes back in
//    time, the points kept since the last break (or the start) are B and
//    the points from x up to the next break (or the end) are A, counting at
//    most kGlitchMaxRun + 1: B are glitches when there are at most
//    kGlitchMaxRun of them and A has more; A are glitches when there are at
//    most kGlitchMaxRun of them and B has more;
//  - otherwise the step is real (a gap, a new log, a move the rules cannot
//    judge) and x is kept.
// So one fix at 0, 0, a few fixes off together, and a record whose clock
// jumped a day are glitches, wherever they stand; a gap in time is not.
//
// The decision about a point needs the kGlitchLookAhead points after it,
// and no more, so it does not depend on how the points arrive. The filter
// holds back at most kGlitchHeld points. The points it keeps carry the step
// from the point kept before (step_m) where that is the point before in the
// track and the step was known.

#ifndef CONV_TRACK_ANALYSIS_GLITCHES_H_
#define CONV_TRACK_ANALYSIS_GLITCHES_H_

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "track/point.h"

namespace conv {

constexpr int kGlitchJumpM = 200;
constexpr int kGlitchSpeedFactor = 4;
constexpr int kGlitchMaxRun = 5;
constexpr int kGlitchSpeedSteps = 15;
constexpr size_t kGlitchLookAhead = kGlitchMaxRun + kGlitchSpeedSteps;
constexpr size_t kGlitchHeld = 64;

enum class GlitchKind : uint8_t {
  kPosition,  // a position the track could not have reached and left
  kTime,      // a time far outside its neighbours'
};

struct Glitch {
  TrackPoint point;
  GlitchKind kind;
};

// Judges the steps between successive points of a batch of n points, their
// step_m set, as far as the batch holds the steps around them: sets
// step_fine of points [kGlitchSpeedSteps + 1, n - kGlitchSpeedSteps) to 1
// where the step from the point before is neither a break in time nor
// implausible, and to 0 where it is; the filter then takes them as they
// are. speeds: room for n values.
void JudgeSteps(TrackPoint* points, size_t n, int64_t gap_ms, double* speeds);

class GlitchFilter {
 public:
  // Breaks in time as TrackOptions::gap_ms says (a negative gap counts as
  // 0).
  explicit GlitchFilter(int64_t gap_ms);

  // Takes the next n points of the track and appends to *kept the points
  // decided to be kept, their starts_segment set anew for the track
  // without glitches, and to *glitches the points decided to be glitches,
  // each in track order. Appends at most n + kGlitchHeld points in all.
  void Add(const TrackPoint* points, size_t n, std::vector<TrackPoint>* kept,
           std::vector<Glitch>* glitches);

  // After the last point: decides and appends the points held back.
  void Finish(std::vector<TrackPoint>* kept, std::vector<Glitch>* glitches);

 private:
  // A power of 2 above every bound: the points held back, and the steps
  // before the anchor.
  static constexpr size_t kRing = 128;
  static constexpr size_t kMask = kRing - 1;
  enum State : uint8_t { kUndecided, kKept, kGlitchPosition, kGlitchTime };
  enum Step { kFine, kImplausible, kBack, kForward };

  void Push(const TrackPoint& p);
  // Whether nothing is held back and the last point taken is the anchor,
  // at the end of a long run: a point judged fine while preparing is then
  // kept at once.
  bool Steady() const;
  // Keeps points[k, j) in the steady state, j the first from k whose step
  // was not judged fine while preparing; returns j.
  size_t KeepRun(const TrackPoint* points, size_t k, size_t n,
                 std::vector<TrackPoint>* kept);
  // Decides the point at decide_, given the points up to end_ - 1: at least
  // kGlitchLookAhead after it, or all there are.
  void Decide();
  // The step from the anchor to the point at index i.
  Step Judge(uint64_t i);
  // Keeps the point at i, going on with the run or starting a new one.
  void Keep(uint64_t i, bool new_run);
  // Hands on the points decided, but for a short run that may yet turn out
  // to be a stray start (all of them with all).
  void Emit(bool all, std::vector<TrackPoint>* kept, std::vector<Glitch>* glitches);
  static double Metres(const TrackPoint& a, const TrackPoint& b);
  // The length of the step from the point at i to the next.
  double StepMetres(uint64_t i);
  // The speeds of the kGlitchSpeedSteps steps from the point at i on,
  // measured where they are not yet.
  const double* Speeds(uint64_t i);
  void SetSpeed(uint64_t i, double v) { speed_[i & kMask] = speed_[(i & kMask) + kRing] = v; }

  int64_t gap_ms_;
  // The points before the anchor and up to end_, by index modulo kRing:
  // each point, its state, and the speed of the step from it to the next
  // point, twice over, so that the steps of a window lie side by side (-1
  // where there is no step or it is a break in time; kUnknown where not
  // measured yet).
  static constexpr double kUnknown = std::numeric_limits<double>::quiet_NaN();
  TrackPoint points_[kRing];
  State state_[kRing];
  double speed_[2 * kRing];
  uint64_t emit_ = 0, decide_ = 0, end_ = 0;  // indices of points
  // The anchor: the last point kept, and its index.
  bool anchored_ = false;
  uint64_t anchor_ = 0;
  // The run of points kept since the last break, from run_start_ on.
  uint64_t run_start_ = 0, run_kept_ = 0;
  // The last point handed on as kept, its index and time.
  bool any_kept_ = false;
  uint64_t last_kept_ = 0;
  int64_t last_kept_ms_ = 0;
};

}  // namespace conv

#endif  // CONV_TRACK_ANALYSIS_GLITCHES_H_
