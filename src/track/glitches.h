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
// and taking fewer at the ends of the track). Distances here are on a flat
// map around the step, which is exact enough for such a rule. The rule
// scales with the track: a walker's 2.5 km jump in a second is as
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
// holds back at most kGlitchHeld points.

#ifndef CONV_TRACK_GLITCHES_H_
#define CONV_TRACK_GLITCHES_H_

#include <cstddef>
#include <cstdint>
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
  enum State : uint8_t { kUndecided, kKept, kGlitchPosition, kGlitchTime };
  struct Entry {
    TrackPoint p;
    State state;
    float speed;  // of the step to the next point, m/s; < 0: not yet known
  };
  enum Step { kFine, kImplausible, kBack, kForward };

  Entry& At(uint64_t i) { return ring_[i & (kRing - 1)]; }
  void Push(const TrackPoint& p);
  // Decides the point at decide_, given the points up to end_ - 1: at least
  // kGlitchLookAhead after it, or all there are.
  void Decide();
  // The step from the anchor to the point at index i.
  Step Judge(uint64_t i);
  // Whether the median speed of the kGlitchSpeedSteps steps up to the
  // point at a, or of those from the point at x on, reaches v.
  bool UsualSpeedReaches(uint64_t a, uint64_t x, double v);
  double SpeedAfter(uint64_t i);  // of the step from i to i + 1, or < 0
  // Keeps the point at i, going on with the run or starting a new one.
  void Keep(uint64_t i, bool new_run);
  // Hands on the points decided, but for a short run that may yet turn out
  // to be a stray start (all of them with all).
  void Emit(bool all, std::vector<TrackPoint>* kept, std::vector<Glitch>* glitches);
  double Metres(const TrackPoint& a, const TrackPoint& b);

  int64_t gap_ms_;
  Entry ring_[kRing];
  uint64_t emit_ = 0, decide_ = 0, end_ = 0;  // indices of points
  // The anchor: the last point kept, and its index.
  bool anchored_ = false;
  uint64_t anchor_ = 0;
  // The run of points kept since the last break, from run_start_ on.
  uint64_t run_start_ = 0, run_kept_ = 0;
  // The last point handed on as kept.
  bool any_kept_ = false;
  int64_t last_kept_ms_ = 0;
  // The cosine of a latitude, for flat distances: of cos_key_ * 1000 units.
  int32_t cos_key_ = INT32_MIN;
  double cos_ = 1;
};

}  // namespace conv

#endif  // CONV_TRACK_GLITCHES_H_
