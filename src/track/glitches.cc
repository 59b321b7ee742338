#include "track/glitches.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "track/geo.h"

namespace conv {

// Held back: the look-ahead, and a short run kept with glitches among its
// points, at most kGlitchMaxRun between two of them.
static_assert(kGlitchHeld >= kGlitchLookAhead + 1 + kGlitchMaxRun * (kGlitchMaxRun + 2));

GlitchFilter::GlitchFilter(int64_t gap_ms) : gap_ms_(std::max<int64_t>(gap_ms, 0)) {
  // The ring holds those, and the steps before the anchor, which is at most
  // kGlitchMaxRun + 1 points before the point decided.
  static_assert(kRing >= kGlitchHeld + kGlitchMaxRun + 1 + kGlitchSpeedSteps);
}

double GlitchFilter::Metres(const TrackPoint& a, const TrackPoint& b) {
  // The cosine of the middle latitude, to 0.1 degree.
  const int32_t key = static_cast<int32_t>((static_cast<int64_t>(a.lat) + b.lat) / 2000);
  if (key != cos_key_) {
    cos_key_ = key;
    cos_ = CosLatitude(key * 1000);
  }
  const double dy = static_cast<double>(b.lat) - a.lat;
  const double dx = static_cast<double>(LonStep(a.lon, b.lon)) * cos_;
  return std::sqrt(dy * dy + dx * dx) * kMetresPerUnit;
}

void GlitchFilter::Push(const TrackPoint& p) {
  assert(end_ - emit_ < kGlitchHeld + 1);
  Entry& e = At(end_++);
  e.p = p;
  e.state = kUndecided;
  e.speed = -2;
}

double GlitchFilter::SpeedAfter(uint64_t i) {
  Entry& e = At(i);
  if (e.speed == -2) {
    const TrackPoint& a = e.p;
    const TrackPoint& b = At(i + 1).p;
    const int64_t dt = b.ms - a.ms;
    e.speed = dt > 0 && dt <= gap_ms_
                  ? static_cast<float>(Metres(a, b) * 1000 / static_cast<double>(dt))
                  : -1;
  }
  return e.speed;
}

bool GlitchFilter::UsualSpeedReaches(uint64_t a, uint64_t x, double v) {
  // Reached once a majority of a window's steps reach v: at least half of
  // those that are not breaks in time, which are at most kGlitchSpeedSteps.
  constexpr int kMajority = (kGlitchSpeedSteps + 1) / 2;
  int steps = 0, reaching = 0;
  const uint64_t first = a >= kGlitchSpeedSteps ? a - kGlitchSpeedSteps : 0;
  for (uint64_t k = a; k > first; --k) {
    const double s = SpeedAfter(k - 1);
    if (s < 0) continue;
    ++steps;
    if (s >= v && ++reaching == kMajority) return true;
  }
  if (steps > 0 && 2 * reaching >= steps) return true;
  steps = reaching = 0;
  const uint64_t end = std::min<uint64_t>(x + kGlitchSpeedSteps, end_ - 1);
  for (uint64_t k = x; k < end; ++k) {
    const double s = SpeedAfter(k);
    if (s < 0) continue;
    ++steps;
    if (s >= v && ++reaching == kMajority) return true;
  }
  return steps > 0 && 2 * reaching >= steps;
}

GlitchFilter::Step GlitchFilter::Judge(uint64_t i) {
  const TrackPoint& a = At(anchor_).p;
  const TrackPoint& x = At(i).p;
  const int64_t dt = x.ms - a.ms;
  if (dt < 0) return kBack;
  if (dt > gap_ms_) return kForward;
  const double d = Metres(a, x);
  if (d <= kGlitchJumpM) return kFine;
  if (dt == 0) return kImplausible;
  // The usual speed that would make the step plausible.
  const double v =
      (d - kGlitchJumpM) * 1000 / (kGlitchSpeedFactor * static_cast<double>(dt));
  return UsualSpeedReaches(anchor_, i, v) ? kFine : kImplausible;
}

void GlitchFilter::Keep(uint64_t i, bool new_run) {
  At(i).state = kKept;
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
  const Step step = Judge(i);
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
    for (uint64_t k = i; k < j; ++k) At(k).state = kind;
    decide_ = j;
    return;
  }
  if (step != kForward) {
    // A stray start or end: B, the points kept since the last break, and
    // A, those from i to the next break, at most kGlitchMaxRun + 1.
    const uint64_t b = run_kept_;
    uint64_t a = 1;
    while (a <= kGlitchMaxRun && i + a < end_) {
      const int64_t dt = At(i + a).p.ms - At(i + a - 1).p.ms;
      if (dt < 0 || dt > gap_ms_) break;
      ++a;
    }
    if (b <= kGlitchMaxRun && a > b) {
      for (uint64_t k = run_start_; k < i; ++k) {
        if (At(k).state == kKept) At(k).state = kind;
      }
      Keep(i, true);
      ++decide_;
      return;
    }
    if (a <= kGlitchMaxRun && a < b) {
      for (uint64_t k = i; k < i + a; ++k) At(k).state = kind;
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
    const Entry& e = At(emit_);
    if (e.state == kKept) {
      // The points of a short run may still turn out to be a stray start.
      if (!all && emit_ >= run_start_ && run_kept_ <= kGlitchMaxRun) break;
      TrackPoint p = e.p;
      p.starts_segment =
          !any_kept_ || p.ms < last_kept_ms_ || p.ms - last_kept_ms_ > gap_ms_;
      any_kept_ = true;
      last_kept_ms_ = p.ms;
      kept->push_back(p);
    } else {
      glitches->push_back(Glitch{
          e.p, e.state == kGlitchTime ? GlitchKind::kTime : GlitchKind::kPosition});
    }
    ++emit_;
  }
}

void GlitchFilter::Add(const TrackPoint* points, size_t n, std::vector<TrackPoint>* kept,
                       std::vector<Glitch>* glitches) {
  for (size_t k = 0; k < n; ++k) {
    Push(points[k]);
    while (end_ - decide_ > kGlitchLookAhead) Decide();
    Emit(false, kept, glitches);
  }
}

void GlitchFilter::Finish(std::vector<TrackPoint>* kept, std::vector<Glitch>* glitches) {
  while (decide_ < end_) Decide();
  Emit(true, kept, glitches);
}

}  // namespace conv
