// Splits of a track, as its report lists them: per local day, per segment,
// and per kilometre. A split runs from its first point to its last and
// holds the distance (distance.h) of the legs that end within it, a
// segment's last leg going to the segment's last point, and the time moving
// (figures.h) of the moving legs that end within it. A day is a date of the
// local zone, where the day split's points lie; a track that goes back in
// time gives a day again. A kilometre split ends where the distance along
// the track reaches a whole kilometre, at a time taken proportionally within
// the leg that reaches it.
//
// Memory stays bounded: the first kMaxListedSplits splits of each kind are
// kept, and the others counted.

#ifndef CONV_TRACK_ANALYSIS_SPLITS_H_
#define CONV_TRACK_ANALYSIS_SPLITS_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include <cctz/time_zone.h>

#include "track/analysis/distance.h"
#include "track/point.h"
#include "zone_offsets.h"

namespace conv {

constexpr size_t kMaxListedSplits = 1000;

struct Split {
  int64_t key = 0;  // days: the local date, days since 1970-01-01
  int64_t start_ms = 0, end_ms = 0;
  int32_t start_lat = 0, start_lon = 0, end_lat = 0, end_lon = 0;
  double metres = 0;
  int64_t moving_ms = 0;
};

// A kilometre: when the distance reached it, and the time moving within it.
struct KmSplit {
  int64_t end_ms = 0;
  int64_t moving_ms = 0;
};

class TrackSplits {
 public:
  explicit TrackSplits(const cctz::time_zone& zone);

  // The next point, its starts_segment settled.
  void Point(const TrackPoint& p) {
    if (p.starts_segment || p.ms < day_from_ms_ || p.ms >= day_until_ms_) {
      NewDayOrSegment(p);
    }
    for (Open* o : {&day_, &segment_}) {
      o->split.end_ms = p.ms;
      o->split.end_lat = p.lat;
      o->split.end_lon = p.lon;
    }
  }
  // A distance leg, and the time of a moving leg, that end at the last
  // point given (or at the segment's last point, for its last leg).
  void Distance(const TrackDistance::Leg& leg) {
    day_.split.metres += leg.metres;
    segment_.split.metres += leg.metres;
    along_ += leg.metres;
    if (along_ >= next_km_) Kilometres(leg);
  }
  void Moving(int64_t ms) {
    day_.split.moving_ms += ms;
    segment_.split.moving_ms += ms;
    km_moving_ms_ += ms;
  }
  // After the last point and leg: closes the splits open.
  void Finish();

  const std::vector<Split>& days() const { return days_; }
  const std::vector<Split>& segments() const { return segments_; }
  const std::vector<KmSplit>& km() const { return km_; }
  uint64_t day_count() const { return day_count_; }
  uint64_t segment_count() const { return segment_count_; }
  uint64_t km_count() const { return km_count_; }

  // The zone's offsets, which the splits look up: once they are done, for
  // others to look up too (a zone's table is built once).
  ZoneOffsets& offsets() { return offsets_; }

 private:
  // The split open, if any, in list, counted by count.
  struct Open {
    Split split;
    bool open = false;
  };
  void Close(Open* o, std::vector<Split>* list, uint64_t* count);
  static void Begin(Open* o, const TrackPoint& p, int64_t key);
  // At a point that starts a segment or may start a date.
  void NewDayOrSegment(const TrackPoint& p);
  // The kilometre splits that leg, just added, ends.
  void Kilometres(const TrackDistance::Leg& leg);

  ZoneOffsets offsets_;
  Open day_, segment_;
  std::vector<Split> days_, segments_;
  std::vector<KmSplit> km_;
  uint64_t day_count_ = 0, segment_count_ = 0, km_count_ = 0;
  // The times that are surely of the date of the day split open.
  int64_t day_from_ms_ = 0, day_until_ms_ = 0;
  double along_ = 0;          // distance so far
  double next_km_ = 1000;     // the next whole kilometre
  int64_t km_moving_ms_ = 0;  // time moving in the kilometre under way
};

}  // namespace conv

#endif  // CONV_TRACK_ANALYSIS_SPLITS_H_
