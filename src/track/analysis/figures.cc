#include "track/analysis/figures.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>

#include "track/geo.h"

namespace conv {

TrackFigures::TrackFigures(const cctz::time_zone& zone)
    : histogram_(static_cast<size_t>(kWildKmh) * 10 + 1),
      last_bucket_(buckets_.end()),
      splits_(zone) {}

void TrackFigures::Add(const TrackPoint* points, size_t n,
                       std::vector<SpeedLeg>* legs) {
  legs_out_ = legs;
  // The times in locals, which the calls do not touch.
  int64_t last_ms = last_ms_, anchor_ms = anchor_.ms;
  for (const TrackPoint* p = points; p != points + n; ++p) {
    const TrackDistance::Leg leg = distance_.Add(*p);
    if (p->starts_segment) {
      // The last leg of the segment before belongs to its splits.
      if (leg.metres > 0) AddDistance(leg);
      last_ms_ = last_ms;
      StartSegment(*p);
      splits_.Point(*p);
      anchor_ms = p->ms;
    } else {
      splits_.Point(*p);
      if (leg.metres > 0) AddDistance(leg);
      if (p->ms - anchor_ms >= kLegMinMs && TryLeg(*p)) anchor_ms = p->ms;
    }
    last_ms = p->ms;
  }
  last_ms_ = last_ms;
  stops_.Add(points, n);
}

void TrackFigures::Finish() {
  const TrackDistance::Leg leg = distance_.OpenLeg();
  if (leg.metres > 0) AddDistance(leg);
  splits_.Finish();
  stops_.Finish();
}

void TrackFigures::AddDistance(const TrackDistance::Leg& leg) {
  splits_.Distance(leg);
  if (leg.to_ms <= leg.from_ms) return;  // no time to spread it over
  const double span = static_cast<double>(leg.to_ms - leg.from_ms);
  Spread(leg.from_ms, leg.to_ms, [&](Bucket* b, int64_t part) {
    b->dm += leg.metres * 10 * static_cast<double>(part) / span;
  });
}

void TrackFigures::StartSegment(const TrackPoint& p) {
  if (segments_ > 0) {
    if (p.ms < last_ms_) {
      ++back_steps_;
    } else {
      ++gaps_;
      gap_ms_ += p.ms - last_ms_;
    }
  }
  ++segments_;
  anchor_ = Anchor{p.ms, p.lat, p.lon, CosLatitude(p.lat), p.record};
}

bool TrackFigures::TryLeg(const TrackPoint& p) {
  const int64_t dt = p.ms - anchor_.ms;
  if (dt < kLegMaxMs) {
    // The great circle is no longer than the way along the meridian and then
    // along the parallel: below kLegMinM by that much, the leg goes on
    // without measuring. (The margin covers the distance's own error.)
    const double dy = std::abs(static_cast<double>(p.lat) - anchor_.lat);
    const double dx = std::abs(static_cast<double>(LonStep(anchor_.lon, p.lon)));
    if ((dy + dx) * kMetresPerUnit < kLegMinM * (1 - 1e-6)) return false;
  }
  const double cos_lat = CosLatitude(p.lat);
  const double metres =
      FastGreatCircle(anchor_.lat, anchor_.lon, anchor_.cos_lat, p.lat, p.lon, cos_lat);
  if (metres < kLegMinM && dt < kLegMaxMs) return false;
  const std::optional<int64_t> kmh10 = AddLeg(anchor_.ms, p.ms, metres);
  if (kmh10 && legs_out_ != nullptr) {
    legs_out_->push_back(SpeedLeg{anchor_.record, p.record, static_cast<int32_t>(*kmh10)});
  }
  anchor_ = Anchor{p.ms, p.lat, p.lon, cos_lat, p.record};
  return true;
}

std::optional<int64_t> TrackFigures::AddLeg(int64_t t0, int64_t t1, double metres) {
  const int64_t span = t1 - t0;
  const double kmh = metres * 3600 / static_cast<double>(span);
  ++legs_;
  if (kmh > kWildKmh) {
    ++wild_legs_;
    return std::nullopt;
  }
  const int64_t kmh10 = static_cast<int64_t>(kmh * 10 + 0.5);  // positive: floored
  if (!fastest_kmh10_ || kmh10 > *fastest_kmh10_) {
    fastest_kmh10_ = kmh10;
    fastest_ms_ = t1;
  }
  const bool moving = kmh >= kMovingKmh;
  if (moving) {
    moving_ms_ += span;
    splits_.Moving(span);
    // The bin is fetched now and added to at the next moving leg (or when
    // the figures are read): its line has come by then.
    histogram_[pending_bin_] += pending_ms_;
    pending_bin_ = static_cast<size_t>(kmh10);
    pending_ms_ = span;
    __builtin_prefetch(&histogram_[pending_bin_], 1);
  }
  Spread(t0, t1, [&](Bucket* b, int64_t part) {
    b->metres += metres * static_cast<double>(part) / static_cast<double>(span);
    b->ms += part;
    if (moving) b->moving_ms += part;
  });
  return kmh10;
}

template <typename Share>
void TrackFigures::Spread(int64_t t0, int64_t t1, Share share) {
  // The buckets from t0's to t1's; mostly, t0 lies in the last one used,
  // and often t1 too.
  const int64_t w = bucket_ms_;
  const bool in_last = last_bucket_ != buckets_.end() &&
                       t0 >= last_bucket_->first * w &&
                       t0 - last_bucket_->first * w < w;
  if (in_last && t1 <= last_bucket_->first * w + w) {
    share(&last_bucket_->second, t1 - t0);
    return;
  }
  int64_t key = in_last ? last_bucket_->first : t0 / w;
  for (;; ++key) {
    const int64_t start = key * w;
    share(&BucketAt(key), std::min(t1, start + w) - std::max(t0, start));
    if (t1 <= start + w) break;
  }
  if (buckets_.size() > kMaxBuckets) MergeBuckets();
}

TrackFigures::Bucket& TrackFigures::BucketAt(int64_t key) {
  // Legs mostly come in time order: the bucket is the last one or the next.
  if (last_bucket_ == buckets_.end()) {
    last_bucket_ = buckets_.try_emplace(key).first;
  } else if (last_bucket_->first != key) {
    last_bucket_ = buckets_.try_emplace(std::next(last_bucket_), key);
  }
  return last_bucket_->second;
}

void TrackFigures::MergeBuckets() {
  while (buckets_.size() > kMaxBuckets / 2) {
    bucket_ms_ *= 2;
    std::map<int64_t, Bucket> merged;
    for (const auto& [key, b] : buckets_) {
      Bucket& m = merged.try_emplace(merged.end(), key / 2)->second;
      m.metres += b.metres;
      m.ms += b.ms;
      m.dm += b.dm;
      m.moving_ms += b.moving_ms;
    }
    buckets_.swap(merged);
  }
  last_bucket_ = buckets_.end();
}

std::optional<int64_t> TrackFigures::SpeedAt(int pct) const {
  if (moving_ms_ == 0) return std::nullopt;
  // In 128 bits: a hostile dump's moving time times 100 may pass 2^63.
  const unsigned __int128 whole = static_cast<unsigned __int128>(moving_ms_) * pct;
  auto bin = [this](size_t k) {
    return static_cast<uint64_t>(histogram_[k] + (k == pending_bin_ ? pending_ms_ : 0));
  };
  size_t k = 0;
  unsigned __int128 total = bin(0);
  while (total * 100 < whole && k + 1 < histogram_.size()) total += bin(++k);
  return static_cast<int64_t>(k);
}

std::vector<ChartBucket> TrackFigures::Series() const {
  std::vector<ChartBucket> series;
  series.reserve(buckets_.size());
  // The decimetres as differences of the rounded running sum: the buckets
  // of any range add up to its distance within a decimetre.
  double total = 0;
  int64_t rounded = 0;
  for (const auto& [key, b] : buckets_) {
    // A bucket that only a leg of the distance reached has no speed legs.
    const int64_t kmh10 =
        b.ms > 0 ? static_cast<int64_t>(
                       std::floor(b.metres * 36000 / static_cast<double>(b.ms) + 0.5))
                 : -1;
    total += b.dm;
    const int64_t now = std::llround(total);
    series.push_back(ChartBucket{key, kmh10, now - rounded, b.moving_ms});
    rounded = now;
  }
  return series;
}

}  // namespace conv
