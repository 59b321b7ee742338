/*
 * Splits a track by local day, by segment and by kilometre in one pass. Point closes and opens
 * days and segments, Distance and Moving add to whichever are open when they are called, and
 * Finish closes the last two. The lists stop at kMaxListedSplits while the counts go on.
 */
#include "track/splits.h"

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

void TrackSplits::Point(const TrackPoint& p) {
  // The local date: whole days of local time since 1970, floored.
  const int64_t local_s = p.ms / 1000 + offsets_.At(p.ms / 1000);
  const int64_t day = local_s >= 0 ? local_s / 86400 : (local_s - 86399) / 86400;
  if (!day_.open || day != day_.split.key) {
    Close(&day_, &days_, &day_count_);
    Begin(&day_, p, day);
  }
  if (!segment_.open || p.starts_segment) {
    Close(&segment_, &segments_, &segment_count_);
    // Read after Close has counted the segment before, so the key is the number of segments closed
    // so far.
    Begin(&segment_, p, static_cast<int64_t>(segment_count_));
  }
  for (Open* o : {&day_, &segment_}) {
    o->split.end_ms = p.ms;
    o->split.end_lat = p.lat;
    o->split.end_lon = p.lon;
  }
}

void TrackSplits::Distance(const TrackDistance::Leg& leg) {
  day_.split.metres += leg.metres;
  segment_.split.metres += leg.metres;
  // Each whole kilometre that the leg reaches ends a kilometre split.
  const double before = along_;
  along_ += leg.metres;
  // A leg from 900 m to 2100 m reaches the marks 1000 and 2000, and each gets its instant by
  // interpolation. A leg of no length reaches none, so the division below does not meet a zero.
  for (double mark = std::floor(before / 1000) * 1000 + 1000; mark <= along_;
       mark += 1000) {
    const double f = (mark - before) / leg.metres;
    const int64_t at =
        leg.from_ms + std::llround(f * static_cast<double>(leg.to_ms - leg.from_ms));
    ++km_count_;
    if (km_.size() < kMaxListedSplits) km_.push_back(KmSplit{at, km_moving_ms_});
    km_moving_ms_ = 0;
  }
}

void TrackSplits::Moving(int64_t ms) {
  day_.split.moving_ms += ms;
  segment_.split.moving_ms += ms;
  km_moving_ms_ += ms;
}

}  // namespace conv

namespace conv {

void TrackSplits::Finish() {
  Close(&day_, &days_, &day_count_);
  Close(&segment_, &segments_, &segment_count_);
}

}  // namespace conv
