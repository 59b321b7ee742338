#include "track/analysis/splits.h"

#include <algorithm>
#include <cmath>

namespace conv {

TrackSplits::TrackSplits(const cctz::time_zone& zone) : offsets_(zone) {
  days_.reserve(kMaxListedSplits);
  segments_.reserve(kMaxListedSplits);
  km_.reserve(kMaxListedSplits);
}

void TrackSplits::Begin(Open* o, const TrackPoint& p, int64_t key) {
  o->open = true;
  o->split = Split{key, p.ms, p.ms, p.lat, p.lon, p.lat, p.lon, 0, 0};
}

void TrackSplits::Close(Open* o, std::vector<Split>* list, uint64_t* count) {
  if (!o->open) return;
  o->open = false;
  ++*count;
  if (list->size() < kMaxListedSplits) list->push_back(o->split);
}

void TrackSplits::NewDayOrSegment(const TrackPoint& p) {
  // The local date: whole days of local time since 1970, floored.
  const int64_t t = p.ms / 1000;
  const int64_t offset = offsets_.At(t);
  const int64_t local_s = t + offset;
  const int64_t day = local_s >= 0 ? local_s / 86400 : (local_s - 86399) / 86400;
  // The instants that are surely of the same date: up to the date's end
  // and while the zone keeps its offset.
  day_from_ms_ = std::max(day * 86400 - offset, offsets_.valid_from()) * 1000;
  day_until_ms_ = std::min((day + 1) * 86400 - offset, offsets_.valid_until()) * 1000;
  if (!day_.open || day != day_.split.key) {
    Close(&day_, &days_, &day_count_);
    Begin(&day_, p, day);
  }
  if (!segment_.open || p.starts_segment) {
    Close(&segment_, &segments_, &segment_count_);
    Begin(&segment_, p, static_cast<int64_t>(segment_count_));
  }
}

void TrackSplits::Kilometres(const TrackDistance::Leg& leg) {
  // Each whole kilometre that the leg reaches ends a kilometre split.
  const double before = along_ - leg.metres;
  const double marks = std::floor(along_ / 1000) - (next_km_ / 1000 - 1);
  if (km_.size() == kMaxListedSplits) {
    km_count_ += static_cast<uint64_t>(marks);  // past the list: counted
  } else {
    for (double mark = next_km_; mark <= along_; mark += 1000) {
      const double f = (mark - before) / leg.metres;
      const int64_t at =
          leg.from_ms + std::llround(f * static_cast<double>(leg.to_ms - leg.from_ms));
      ++km_count_;
      if (km_.size() < kMaxListedSplits) km_.push_back(KmSplit{at, km_moving_ms_});
      km_moving_ms_ = 0;
    }
  }
  km_moving_ms_ = 0;
  next_km_ = (std::floor(along_ / 1000) + 1) * 1000;
}

}  // namespace conv

namespace conv {

void TrackSplits::Finish() {
  Close(&day_, &days_, &day_count_);
  Close(&segment_, &segments_, &segment_count_);
}

}  // namespace conv
