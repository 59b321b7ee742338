#include "track/analysis/glitches.h"

#include <algorithm>
#include <cassert>
#include <limits>
#include <cmath>

#include "track/geo.h"
#include "track/segments.h"

namespace conv {

// Held back: the look-ahead, and a short run kept with glitches among its
// points, at most kGlitchMaxRun between two of them.
static_assert(kGlitchHeld >= kGlitchLookAhead + 1 + kGlitchMaxRun * (kGlitchMaxRun + 2));

GlitchFilter::GlitchFilter(int64_t gap_ms) : gap_ms_(std::max<int64_t>(gap_ms, 0)) {
  std::fill(std::begin(speed_), std::end(speed_), kUnknown);
  // The ring holds those, and the steps before the anchor, which is at most
  // kGlitchMaxRun + 1 points before the point decided.
  static_assert(kRing >= kGlitchHeld + kGlitchMaxRun + 1 + kGlitchSpeedSteps);
}

double GlitchFilter::Metres(const TrackPoint& a, const TrackPoint& b) {
  return FastGreatCircle(a.lat, a.lon, CosLatitude(a.lat), b.lat, b.lon,
                         CosLatitude(b.lat));
}

void GlitchFilter::Push(const TrackPoint& p) {
  assert(end_ - emit_ < kGlitchHeld + 1);
  const uint64_t i = end_++;
  points_[i & kMask] = p;
  state_[i & kMask] = kUndecided;
  SetSpeed(i, kUnknown);
}

double GlitchFilter::StepMetres(uint64_t i) {
  const TrackPoint& b = points_[(i + 1) & kMask];
  return b.step_m >= 0 ? b.step_m : Metres(points_[i & kMask], b);
}

const double* GlitchFilter::Speeds(uint64_t i) {
  for (int j = 0; j < kGlitchSpeedSteps; ++j) {
    const uint64_t k = i + j;  // i may lie before the first point: wrapped
    if (!std::isnan(speed_[k & kMask])) continue;
    // Not measured yet: the step from k to k + 1 (before the first point
    // there is none, nor after the last once the points end).
    double v = -1;
    if (k + 1 < end_ && k + 1 != 0) {
      const int64_t dt = points_[(k + 1) & kMask].ms - points_[k & kMask].ms;
      if (dt > 0 && dt <= gap_ms_) v = StepMetres(k) * 1000 / static_cast<double>(dt);
    }
    SetSpeed(k, v);
  }
  return &speed_[i & kMask];
}

namespace {

// Whether the median of the speeds s[0, kGlitchSpeedSteps) reaches v: at
// least half of those that are not breaks (-1) reach it.
bool MedianReaches(const double* s, double v) {
  // Half of the most steps there can be settles it early.
  constexpr int kHalf = (kGlitchSpeedSteps + 1) / 2;
  int steps = 0, reaching = 0;
  for (int k = 0; k < kGlitchSpeedSteps; ++k) {
    steps += s[k] >= 0;
    reaching += s[k] >= v;
    if (reaching == kHalf) return true;
  }
  return steps > 0 && 2 * reaching >= steps;
}

// The usual speed that would make a step of d metres (more than
// kGlitchJumpM) over dt milliseconds (more than 0) plausible.
double SpeedNeeded(double d, int64_t dt) {
  return (d - kGlitchJumpM) * 1000 / (kGlitchSpeedFactor * static_cast<double>(dt));
}

// Whether a step of d metres over dt milliseconds, neither a break in time
// nor of no time, is plausible given the speeds of the steps up to its
// start (before) and from its end on (after).
bool Plausible(double d, int64_t dt, const double* before, const double* after) {
  if (d <= kGlitchJumpM) return true;
  const double v = SpeedNeeded(d, dt);
  return MedianReaches(before, v) || MedianReaches(after, v);
}

}  // namespace

GlitchFilter::Step GlitchFilter::Judge(uint64_t i) {
  const TrackPoint& a = points_[anchor_ & kMask];
  const TrackPoint& x = points_[i & kMask];
  const int64_t dt = x.ms - a.ms;
  if (dt < 0) return kBack;
  if (dt > gap_ms_) return kForward;
  const double d = anchor_ + 1 == i ? StepMetres(anchor_) : Metres(a, x);
  if (d <= kGlitchJumpM) return kFine;
  if (dt == 0) return kImplausible;
  // The steps up to the anchor are those from anchor_ - kGlitchSpeedSteps
  // on; those after, measured only when needed.
  const double v = SpeedNeeded(d, dt);
  return MedianReaches(Speeds(anchor_ - kGlitchSpeedSteps), v) ||
                 MedianReaches(Speeds(i), v)
             ? kFine
             : kImplausible;
}

void JudgeSteps(TrackPoint* points, size_t n, int64_t gap_ms, double* speeds) {
  gap_ms = std::max<int64_t>(gap_ms, 0);
  if (n < 2 * kGlitchSpeedSteps + 2) return;
  for (size_t k = 0; k + 1 < n; ++k) {
    const int64_t dt = points[k + 1].ms - points[k].ms;
    speeds[k] = dt > 0 && dt <= gap_ms
                    ? points[k + 1].step_m * 1000 / static_cast<double>(dt)
                    : -1;
  }
  for (size_t i = kGlitchSpeedSteps + 1; i + kGlitchSpeedSteps < n; ++i) {
    const int64_t dt = points[i].ms - points[i - 1].ms;
    const double d = points[i].step_m;
    const bool fine = dt >= 0 && dt <= gap_ms &&
                      (dt == 0 ? d <= kGlitchJumpM
                               : Plausible(d, dt, speeds + i - 1 - kGlitchSpeedSteps,
                                           speeds + i));
    points[i].step_fine = fine ? 1 : 0;
  }
}

bool GlitchFilter::Steady() const {
  return anchored_ && any_kept_ && run_kept_ > kGlitchMaxRun && emit_ == end_ &&
         anchor_ + 1 == end_;
}

void GlitchFilter::Keep(uint64_t i, bool new_run) {
  state_[i & kMask] = kKept;
  if (new_run) {
    run_start_ = i;
    run_kept_ = 1;
  } else {
    ++run_kept_;
  }
  anchor_ = i;
  anchored_ = true;
}

void GlitchFilter::Decide() {
  const uint64_t i = decide_;
  if (!anchored_) {
    Keep(i, true);
    ++decide_;
    return;
  }
  // The step from the point before, judged while preparing, or now.
  const Step step =
      anchor_ + 1 == i && points_[i & kMask].step_fine == 1 ? kFine : Judge(i);
  if (step == kFine) {
    Keep(i, false);
    ++decide_;
    return;
  }
  const State kind = step == kImplausible ? kGlitchPosition : kGlitchTime;
  // Out and back: the first later point that the anchor reaches.
  const uint64_t last = std::min<uint64_t>(i + kGlitchMaxRun, end_ - 1);
  for (uint64_t j = i + 1; j <= last; ++j) {
    if (Judge(j) != kFine) continue;
    for (uint64_t k = i; k < j; ++k) state_[k & kMask] = kind;
    decide_ = j;
    return;
  }
  if (step != kForward) {
    // A stray start or end: B, the points kept since the last break, and
    // A, those from i to the next break, at most kGlitchMaxRun + 1.
    const uint64_t b = run_kept_;
    uint64_t a = 1;
    while (a <= kGlitchMaxRun && i + a < end_) {
      const int64_t dt = points_[(i + a) & kMask].ms - points_[(i + a - 1) & kMask].ms;
      if (dt < 0 || dt > gap_ms_) break;
      ++a;
    }
    if (b <= kGlitchMaxRun && a > b) {
      for (uint64_t k = run_start_; k < i; ++k) {
        if (state_[k & kMask] == kKept) state_[k & kMask] = kind;
      }
      Keep(i, true);
      ++decide_;
      return;
    }
    if (a <= kGlitchMaxRun && a < b) {
      for (uint64_t k = i; k < i + a; ++k) state_[k & kMask] = kind;
      decide_ = i + a;
      return;
    }
  }
  Keep(i, true);  // a real break
  ++decide_;
}

void GlitchFilter::Emit(bool all, std::vector<TrackPoint>* kept,
                        std::vector<Glitch>* glitches) {
  while (emit_ < decide_) {
    const State state = state_[emit_ & kMask];
    if (state == kKept) {
      // The points of a short run may still turn out to be a stray start.
      if (!all && emit_ >= run_start_ && run_kept_ <= kGlitchMaxRun) break;
      TrackPoint p = points_[emit_ & kMask];
      p.starts_segment = !any_kept_ || NewSegment(last_kept_ms_, p.ms, gap_ms_);
      // The step from the point kept before, as far as known.
      p.step_m = any_kept_ && last_kept_ + 1 == emit_ ? StepMetres(last_kept_) : -1;
      any_kept_ = true;
      last_kept_ = emit_;
      last_kept_ms_ = p.ms;
      kept->push_back(p);
    } else {
      glitches->push_back(
          Glitch{points_[emit_ & kMask],
                 state == kGlitchTime ? GlitchKind::kTime : GlitchKind::kPosition});
    }
    ++emit_;
  }
}

void GlitchFilter::Add(const TrackPoint* points, size_t n, std::vector<TrackPoint>* kept,
                       std::vector<Glitch>* glitches) {
  for (size_t k = 0; k < n;) {
    if (Steady() && points[k].step_fine == 1) {
      k = KeepRun(points, k, n, kept);
      continue;
    }
    Push(points[k++]);
    // A point whose step from the anchor was judged fine while preparing
    // is kept whatever comes after it; any other waits for the points that
    // its judgement needs.
    while (decide_ < end_ &&
           (end_ - decide_ > kGlitchLookAhead ||
            (anchor_ + 1 == decide_ && points_[decide_ & kMask].step_fine == 1))) {
      Decide();
    }
    Emit(false, kept, glitches);
  }
}

size_t GlitchFilter::KeepRun(const TrackPoint* points, size_t k, size_t n,
                             std::vector<TrackPoint>* kept) {
  // Steady: nothing held back, a long run kept, its last point the anchor
  // and the point before points[k]. A step judged fine is within the
  // segment gap, and from the point kept before: the points go straight
  // on, as they are.
  size_t j = k;
  while (j < n && points[j].step_fine == 1) kept->push_back(points[j++]);
  const uint64_t first = end_;
  const size_t m = j - k;
  end_ = decide_ = emit_ = first + m;
  anchor_ = last_kept_ = end_ - 1;
  run_kept_ += m;
  last_kept_ms_ = points[j - 1].ms;
  // The last points into the ring, for the steps before the next anchor.
  for (size_t h = j - std::min<size_t>(m, kGlitchSpeedSteps + 1); h < j; ++h) {
    const uint64_t i = first + (h - k);
    points_[i & kMask] = points[h];
    state_[i & kMask] = kKept;
    SetSpeed(i, kUnknown);
  }
  return j;
}

void GlitchFilter::Finish(std::vector<TrackPoint>* kept, std::vector<Glitch>* glitches) {
  while (decide_ < end_) Decide();
  Emit(true, kept, glitches);
}

}  // namespace conv
