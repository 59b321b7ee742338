// The figures of a track that the HTML report sums up, taken over all its
// points in one pass, in memory that does not grow with the track:
// segments, gaps and steps back in time; the distance (distance.h); legs,
// time moving, typical, 95th-percentile and fastest speed; the speed
// chart's buckets of time; the stops (stops.h) and the splits (splits.h).
//
// Speeds are taken over legs, not between single records, whose positions
// are rounded to 1/10000 degree (11 m): within each segment, a leg runs from
// its anchor (at first the segment's first point) to the first later point
// at least kLegMinMs later and either at least kLegMinM metres away or
// kLegMaxMs later, which becomes the anchor of the next. A leg's speed is
// its great-circle distance over its time. A leg faster than kWildKmh is
// implausible (damaged or shifted records) and counts nowhere else; one at
// kMovingKmh or more is moving. The typical speed is the median of the time
// moving by speed (in bins of 0.1 km/h), the highest the speed that only
// 100 - kHighestPct percent of the time moving exceeds: a wild record or a
// moment of jitter does not set it.
//
// The fastest leg is the fastest that is not implausible.
//
// The chart's buckets are kFirstBucketMs wide at first, aligned on
// multiples of their width from 1970; every leg that is not implausible
// spreads its time and distance over the buckets it overlaps, and so does
// every moving leg its time, and every leg of the distance its length, so
// that the buckets of a range of time sum up its distance and time moving.
// When there are more than kMaxBuckets, the width doubles, merging pairs,
// until at most half that many remain. Time without legs (between
// segments) has no bucket.

#ifndef CONV_TRACK_ANALYSIS_FIGURES_H_
#define CONV_TRACK_ANALYSIS_FIGURES_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include <cctz/time_zone.h>

#include "track/analysis/distance.h"
#include "track/analysis/splits.h"
#include "track/analysis/stops.h"
#include "track/point.h"

namespace conv {

constexpr int64_t kLegMinMs = 10000;
constexpr int kLegMinM = 50;
constexpr int64_t kLegMaxMs = 60000;
constexpr int kMovingKmh = 2;
constexpr int kWildKmh = 1200;
constexpr int kTypicalPct = 50;
constexpr int kHighestPct = 95;
constexpr int64_t kFirstBucketMs = 1000;
constexpr size_t kMaxBuckets = 2048;

// A bucket of the chart: what the legs spread over its time.
struct ChartBucket {
  int64_t key;        // its start over the bucket width
  int64_t kmh10;      // the mean speed of the legs, tenths of km/h
  int64_t dm;         // the distance, decimetres
  int64_t moving_ms;  // the time moving
};

// A leg that is not implausible, by the records of its ends.
struct SpeedLeg {
  uint64_t from_record, to_record;
  int32_t kmh10;
};

class TrackFigures {
 public:
  // With the local zone of the day splits.
  explicit TrackFigures(const cctz::time_zone& zone = cctz::utc_time_zone());

  // Takes the next n points of the track, their starts_segment settled;
  // with legs, appends to it the legs that they close (at most n).
  void Add(const TrackPoint* points, size_t n, std::vector<SpeedLeg>* legs = nullptr);
  // After the last point.
  void Finish();

  uint64_t segments() const { return segments_; }
  // Segments that start after time moved on by more than the segment gap,
  // and the time of those breaks, summed.
  uint64_t gaps() const { return gaps_; }
  int64_t gap_ms() const { return gap_ms_; }
  // Segments that start where time went backwards.
  uint64_t back_steps() const { return back_steps_; }

  const TrackDistance& distance() const { return distance_; }

  uint64_t legs() const { return legs_; }
  uint64_t wild_legs() const { return wild_legs_; }
  int64_t moving_ms() const { return moving_ms_; }

  // The speed that pct percent of the time moving does not exceed, in tenths
  // of km/h; none without time moving.
  std::optional<int64_t> SpeedAt(int pct) const;
  // The fastest leg that is not implausible: its speed in tenths of km/h
  // (none without legs) and the time of its end.
  std::optional<int64_t> fastest_kmh10() const { return fastest_kmh10_; }
  int64_t fastest_ms() const { return fastest_ms_; }

  int64_t bucket_ms() const { return bucket_ms_; }
  // The chart's buckets, keys ascending.
  std::vector<ChartBucket> Series() const;

  const StopFinder& stops() const { return stops_; }
  const TrackSplits& splits() const { return splits_; }
  // The zone's offsets, once Finish() has been called.
  ZoneOffsets& offsets() { return splits_.offsets(); }

 private:
  struct Anchor {
    int64_t ms = 0;
    int32_t lat = 0, lon = 0;
    double cos_lat = 1;
    uint64_t record = 0;
  };
  struct Bucket {
    double metres = 0;  // of the speed legs
    int64_t ms = 0;     // of the speed legs
    double dm = 0;      // of the distance legs
    int64_t moving_ms = 0;
  };

  void StartSegment(const TrackPoint& p);
  // Closes a leg at p if the rules say so; whether it did.
  bool TryLeg(const TrackPoint& p);
  // Takes a leg; its speed in tenths of km/h unless it is implausible.
  std::optional<int64_t> AddLeg(int64_t t0, int64_t t1, double metres);
  void AddDistance(const TrackDistance::Leg& leg);
  // Spreads over the buckets from t0's to t1's: to each, its share f of
  // [t0, t1) times each of the values.
  template <typename Share>
  void Spread(int64_t t0, int64_t t1, Share share);
  Bucket& BucketAt(int64_t key);
  void MergeBuckets();

  uint64_t segments_ = 0, gaps_ = 0, back_steps_ = 0;
  int64_t gap_ms_ = 0;
  int64_t last_ms_ = 0;  // of the point before
  Anchor anchor_;
  TrackDistance distance_;

  uint64_t legs_ = 0, wild_legs_ = 0;
  int64_t moving_ms_ = 0;
  std::vector<int64_t> histogram_;  // moving time by speed, 0.1 km/h a bin
  // The time of the last moving leg, not yet in its bin.
  size_t pending_bin_ = 0;
  int64_t pending_ms_ = 0;
  std::optional<int64_t> fastest_kmh10_;
  int64_t fastest_ms_ = 0;

  int64_t bucket_ms_ = kFirstBucketMs;
  std::map<int64_t, Bucket> buckets_;
  std::map<int64_t, Bucket>::iterator last_bucket_;  // the last one used

  StopFinder stops_;
  TrackSplits splits_;
  std::vector<SpeedLeg>* legs_out_ = nullptr;
};

}  // namespace conv

#endif  // CONV_TRACK_ANALYSIS_FIGURES_H_
