#include "track/analysis/motion.h"

#include <algorithm>
#include <cmath>

#include "track/geo.h"

namespace conv {

namespace {

// Floored division, for block numbers of any time.
int64_t BlockOf(int64_t ms) { return ms >= 0 ? ms / kBlockMs : (ms - kBlockMs + 1) / kBlockMs; }

// The distance in metres between two positions in 1/10000 degree (lon
// unwrapped), on the plane at the latitude of the first.
double PlaneMetres(double lat1, double lon1, double lat2, double lon2) {
  const double dy = lat2 - lat1;
  const double dx = (lon2 - lon1) * std::cos(lat1 * kRadiansPerUnit);
  return std::sqrt(dy * dy + dx * dx) * kMetresPerUnit;
}

// The median as motion.h takes it: the larger middle value.
double Median(double* v, int n) {
  if (n == 0) return 0;
  std::sort(v, v + n);
  return v[n / 2];
}

}  // namespace

// The points of one run in one block of time, and their sums.
struct MotionFilter::Block {
  int64_t k;             // the block's number
  uint32_t run;
  size_t first, end;     // its points: window indices
  int64_t n = 0;
  int64_t lat = 0, lon = 0, ms = 0;  // sums; ms from the run's first point
  __int128 lat2 = 0, lon2 = 0;       // sums of squares
  double speed = -1;                 // none: -1
  double ref = 0;
  // The centre.
  double Lat() const { return static_cast<double>(lat) / static_cast<double>(n); }
  double Lon() const { return static_cast<double>(lon) / static_cast<double>(n); }
  double Ms() const { return static_cast<double>(ms) / static_cast<double>(n); }
};

MotionFilter::MotionFilter() = default;

void MotionFilter::Add(const RunPoint& p, std::vector<MovedPoint>* out) {
  Fix f;
  f.point = p.point;
  f.starts_run = p.starts_run || !any_;
  if (f.starts_run) {
    if (any_) ++run_;
    run_ms_ = p.point.ms;
  }
  any_ = true;
  f.run = run_;
  f.run_ms = run_ms_;
  f.lon_u = f.starts_run ? p.point.lon : last_lon_u_ + LonStep(last_lon_, p.point.lon);
  last_lon_ = p.point.lon;
  last_lon_u_ = f.lon_u;
  fixes_.push_back(f);
  // A pass when the oldest point not yet handed on has its look-ahead and a
  // while more, so that each pass decides a good many points; or when the
  // window is full.
  const Fix& oldest = fixes_[featured_ - base_];
  if (f.run != oldest.run ||
      f.point.ms - oldest.point.ms >= kLookMs + kContextMs ||
      fixes_.size() >= kMaxHeld) {
    Feature(false, out);
  }
}

void MotionFilter::Finish(std::vector<MovedPoint>* out) {
  Feature(true, out);
  EndSlowRun(out);
  EndRun(out);
}

void MotionFilter::Feature(bool all, std::vector<MovedPoint>* out) {
  const size_t n = fixes_.size();
  size_t from = featured_ - base_;
  if (from >= n) return;
  // The points whose look-ahead the window holds: their run has ended in it,
  // or it holds a point of their run from the block kWanderBlocks after
  // theirs on.
  const Fix& newest = fixes_[n - 1];
  size_t to = from;
  if (all) {
    to = n;
  } else {
    const int64_t ready_before = (BlockOf(newest.point.ms) - kWanderBlocks) * kBlockMs;
    while (to < n && (fixes_[to].run != newest.run || fixes_[to].point.ms < ready_before)) {
      ++to;
    }
    // A full window decides its oldest half all the same.
    if (n >= kMaxHeld) to = std::max(to, from + (n - from) / 2);
  }
  if (to == from) return;

  // Prefix sums over the window, exact.
  std::vector<int64_t> lat_sum(n + 1), lon_sum(n + 1), ms_sum(n + 1);
  // The blocks of the window, in order (runs do not share blocks).
  std::vector<Block> blocks;
  std::vector<size_t> block_of(n);
  for (size_t i = 0; i < n; ++i) {
    const Fix& f = fixes_[i];
    // Times from the run's first point: the same sums in every pass.
    const int64_t ms = f.point.ms - f.run_ms;
    lat_sum[i + 1] = lat_sum[i] + f.point.lat;
    lon_sum[i + 1] = lon_sum[i] + f.lon_u;
    ms_sum[i + 1] = ms_sum[i] + ms;
    const int64_t k = BlockOf(f.point.ms);
    if (blocks.empty() || blocks.back().k != k || blocks.back().run != f.run) {
      Block b;
      b.k = k;
      b.run = f.run;
      b.first = i;
      blocks.push_back(b);
    }
    Block& b = blocks.back();
    b.end = i + 1;
    ++b.n;
    b.lat += f.point.lat;
    b.lon += f.lon_u;
    b.ms += ms;
    b.lat2 += static_cast<__int128>(f.point.lat) * f.point.lat;
    b.lon2 += static_cast<__int128>(f.lon_u) * f.lon_u;
    block_of[i] = blocks.size() - 1;
  }
  // Block speeds and reference speeds. The run's blocks before the window
  // are too far back to matter for the points decided now.
  for (size_t j = 1; j < blocks.size(); ++j) {
    Block& b = blocks[j];
    const Block& a = blocks[j - 1];
    if (a.run != b.run) continue;
    const double dt = (b.Ms() - a.Ms()) / 1000;
    if (dt > 0) b.speed = PlaneMetres(a.Lat(), a.Lon(), b.Lat(), b.Lon()) / dt;
  }
  const size_t first_block = block_of[from], last_block = block_of[to - 1];
  for (size_t j = first_block; j <= last_block; ++j) {
    Block& b = blocks[j];
    double before[kRefBlocks], after[kRefBlocks];
    int nb = 0, na = 0;
    for (size_t q = j; q-- > 0 && blocks[q].run == b.run && blocks[q].k >= b.k - kRefBlocks;) {
      if (blocks[q].speed >= 0) before[nb++] = blocks[q].speed;
    }
    for (size_t q = j + 1;
         q < blocks.size() && blocks[q].run == b.run && blocks[q].k <= b.k + kRefBlocks; ++q) {
      if (blocks[q].speed >= 0) after[na++] = blocks[q].speed;
    }
    b.ref = std::max(Median(before, nb), Median(after, na));
  }
  // Wander: still windows of kWanderBlocks successive blocks, each marking
  // the points from its first to its last within its circle. Every window
  // that holds a block of the points decided now.
  std::vector<uint8_t> wander(n, 0);
  const size_t w0 = first_block >= kWanderBlocks ? first_block - (kWanderBlocks - 1) : 0;
  for (size_t j = w0; j <= last_block && j + kWanderBlocks <= blocks.size(); ++j) {
    const Block* w = &blocks[j];
    const Block& last = w[kWanderBlocks - 1];
    if (last.run != w->run || last.k - w->k != kWanderBlocks - 1) continue;
    double d1 = 0, d3 = 0, length = 0;
    for (int q = 0; q + 1 < kWanderBlocks; ++q) {
      const double d =
          PlaneMetres(w[q].Lat(), w[q].Lon(), w[q + 1].Lat(), w[q + 1].Lon());
      d1 += d * d;
      length += d;
    }
    for (int q = 0; q + 3 < kWanderBlocks; ++q) {
      const double d =
          PlaneMetres(w[q].Lat(), w[q].Lon(), w[q + 3].Lat(), w[q + 3].Lon());
      d3 += d * d;
    }
    d1 /= kWanderBlocks - 1;
    d3 /= kWanderBlocks - 3;
    if (!(d3 < 3 * d1) || length < kWanderMinM) continue;
    // Its circle: around the mean of its points, twice the root mean square
    // of their distances from it.
    int64_t cnt = 0, lat = 0, lon = 0;
    __int128 lat2 = 0, lon2 = 0;
    for (int q = 0; q < kWanderBlocks; ++q) {
      cnt += w[q].n;
      lat += w[q].lat;
      lon += w[q].lon;
      lat2 += w[q].lat2;
      lon2 += w[q].lon2;
    }
    const double m_lat = static_cast<double>(lat) / static_cast<double>(cnt);
    const double m_lon = static_cast<double>(lon) / static_cast<double>(cnt);
    const double c = std::cos(m_lat * kRadiansPerUnit);
    const double c2 = static_cast<double>(cnt) * static_cast<double>(cnt);
    const double var_lat = static_cast<double>(lat2 * cnt - static_cast<__int128>(lat) * lat) / c2;
    const double var_lon = static_cast<double>(lon2 * cnt - static_cast<__int128>(lon) * lon) / c2;
    const double rms = std::sqrt(var_lat + c * c * var_lon) * kMetresPerUnit;
    const double radius = std::max<double>(kWanderTrimMinM, 2 * rms);
    auto inside = [&](size_t i) {
      return PlaneMetres(m_lat, m_lon, fixes_[i].point.lat,
                         static_cast<double>(fixes_[i].lon_u)) <= radius;
    };
    size_t a = w->first, e = last.end;
    while (a < e && !inside(a)) ++a;
    while (e > a && !inside(e - 1)) --e;
    for (size_t i = a; i < e; ++i) wander[i] = 1;
  }
  // Smoothed speeds, and on to the pauses.
  for (size_t i = from; i < to; ++i) {
    Fix& f = fixes_[i];
    const Block& b = blocks[block_of[i]];
    const double ref = b.ref;
    const int64_t h = ref > 0 ? std::clamp<int64_t>(static_cast<int64_t>(kSmoothCellM * 1000 / ref),
                                                    kSmoothMinMs, kSmoothMaxMs)
                              : kSmoothMaxMs;
    // The run's points before it from t - h on, and it and those after it
    // before t + h.
    size_t lo = i, hi = i + 1;
    while (lo > 0 && fixes_[lo - 1].run == f.run && fixes_[lo - 1].point.ms >= f.point.ms - h) --lo;
    while (hi < n && fixes_[hi].run == f.run && fixes_[hi].point.ms < f.point.ms + h) ++hi;
    size_t b0 = lo, b1 = i;
    if (b0 == b1) {
      // None within h before: the point before, or the point itself.
      if (i > 0 && fixes_[i - 1].run == f.run) {
        b0 = i - 1;
      } else {
        b1 = i + 1;
      }
    }
    // Where the window was cut short (a full window), the sums still hold.
    const double nb = static_cast<double>(b1 - b0), na = static_cast<double>(hi - i);
    const double bt = static_cast<double>(ms_sum[b1] - ms_sum[b0]) / nb;
    const double at = static_cast<double>(ms_sum[hi] - ms_sum[i]) / na;
    f.v = 0;
    if (at > bt) {
      f.v = PlaneMetres(static_cast<double>(lat_sum[b1] - lat_sum[b0]) / nb,
                        static_cast<double>(lon_sum[b1] - lon_sum[b0]) / nb,
                        static_cast<double>(lat_sum[hi] - lat_sum[i]) / na,
                        static_cast<double>(lon_sum[hi] - lon_sum[i]) / na) /
            ((at - bt) / 1000);
    }
    const double halt = kHaltMmps / 1000.0;
    f.halt = f.v < halt;
    f.slow = f.v < std::max(halt, ref / 2);
    f.wander = wander[i] != 0;
    if (f.starts_run) {
      EndSlowRun(out);
      EndRun(out);
    }
    Pauses(f, out);
  }
  featured_ = base_ + to;
  // Keep kContextMs of the run of the oldest point not yet decided.
  if (featured_ - base_ < n) {
    const Fix& next = fixes_[featured_ - base_];
    while (base_ < featured_ &&
           (fixes_.front().run != next.run ||
            fixes_.front().point.ms < next.point.ms - kContextMs ||
            fixes_.size() >= kMaxHeld)) {
      fixes_.pop_front();
      ++base_;
    }
  } else {
    // Everything decided: keep the context of the last run.
    const Fix& last = fixes_.back();
    while (base_ < featured_ && fixes_.front().point.ms < last.point.ms - kContextMs &&
           fixes_.front().run == last.run) {
      fixes_.pop_front();
      ++base_;
    }
    while (base_ < featured_ && fixes_.front().run != last.run) {
      fixes_.pop_front();
      ++base_;
    }
  }
}

void MotionFilter::Pauses(const Fix& f, std::vector<MovedPoint>* out) {
  if (f.slow) {
    slow_halted_ = slow_halted_ || f.halt;
    if (slow_halted_) {
      // The slow points so far halt, and so does this one.
      for (const Fix& s : slow_) Halts(s, true, out);
      slow_.clear();
      Halts(f, true, out);
    } else {
      slow_.push_back(f);
      if (slow_.size() >= kMaxHeld) EndSlowRun(out);
    }
    return;
  }
  EndSlowRun(out);
  Halts(f, f.wander, out);
}

void MotionFilter::EndSlowRun(std::vector<MovedPoint>* out) {
  for (const Fix& s : slow_) Halts(s, slow_halted_ || s.wander, out);
  slow_.clear();
  slow_halted_ = false;
}

bool MotionFilter::NearHalt(const Fix& f) const {
  const double n = static_cast<double>(halt_n_);
  return PlaneMetres(static_cast<double>(halt_lat_sum_) / n,
                     static_cast<double>(halt_lon_sum_) / n, f.point.lat,
                     static_cast<double>(f.lon_u)) <= kJoinM;
}

void MotionFilter::Emit(const Fix& f, Motion m, std::vector<MovedPoint>* out) {
  out->push_back(MovedPoint{f.point, f.starts_run, m});
}

void MotionFilter::Halts(const Fix& f, bool halted, std::vector<MovedPoint>* out) {
  if (halted) {
    if (!in_halt_ && halt_open_ && !between_.empty() && !NearHalt(f)) CloseHalt(out);
    if (!halt_open_) {
      // A new halt.
      halt_open_ = true;
      halt_is_stop_ = false;
      halt_first_ms_ = f.point.ms;
      halt_lat_sum_ = halt_lon_sum_ = halt_n_ = 0;
    }
    // The moving points since, all near: they join the halt.
    for (const Fix& m : between_) {
      if (halt_is_stop_) {
        Emit(m, Motion::kStopped, out);
      } else {
        halt_points_.push_back(m);
      }
    }
    between_.clear();
    in_halt_ = true;
    halt_last_ms_ = f.point.ms;
    halt_lat_sum_ += f.point.lat;
    halt_lon_sum_ += f.lon_u;
    ++halt_n_;
    if (!halt_is_stop_ && halt_last_ms_ - halt_first_ms_ >= kStopMinMs) {
      halt_is_stop_ = true;
      for (const Fix& h : halt_points_) Emit(h, Motion::kStopped, out);
      halt_points_.clear();
    }
    if (halt_is_stop_) {
      Emit(f, Motion::kStopped, out);
    } else {
      halt_points_.push_back(f);
      if (halt_points_.size() >= kMaxHeld) CloseHalt(out);
    }
    return;
  }
  in_halt_ = false;
  if (halt_open_) {
    // A moving point after a halt: held while it may yet join the halt.
    const bool young = between_.empty() || f.point.ms - between_.front().point.ms <= kJoinMaxMs;
    if (young && NearHalt(f) && between_.size() < kMaxHeld) {
      between_.push_back(f);
      return;
    }
    CloseHalt(out);
  }
  Emit(f, Motion::kMoving, out);
}

void MotionFilter::CloseHalt(std::vector<MovedPoint>* out) {
  for (const Fix& h : halt_points_) Emit(h, Motion::kPaused, out);
  halt_points_.clear();
  for (const Fix& m : between_) Emit(m, Motion::kMoving, out);
  between_.clear();
  halt_open_ = false;
  halt_is_stop_ = false;
  in_halt_ = false;
}

void MotionFilter::EndRun(std::vector<MovedPoint>* out) {
  if (halt_open_) CloseHalt(out);
}

}  // namespace conv
