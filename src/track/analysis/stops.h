// Stops: where a track stayed put. A stop is a run of successive points of
// one segment, lasting kStopMinMs or more, each point within kStopRadiusM
// of the mean position of the points of the run before it. Moving slower
// than about 2 * kStopRadiusM / kStopMinMs (2 km/h, the pace below which the
// figures count no time moving) stays put; a receiver's noise of a few
// metres does not break a stop. The points come in track order, their
// starts_segment settled; the stops do not depend on how they arrive.

#ifndef CONV_TRACK_ANALYSIS_STOPS_H_
#define CONV_TRACK_ANALYSIS_STOPS_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "track/point.h"

namespace conv {

constexpr int kStopRadiusM = 50;
constexpr int64_t kStopMinMs = 3 * 60 * 1000;
// The most stops listed; more are counted.
constexpr size_t kMaxListedStops = 2000;

struct Stop {
  int64_t start_ms, end_ms;  // of its first and last point
  int32_t lat, lon;          // the mean position, 1/10000 degree
  uint64_t points;
};

class StopFinder {
 public:
  StopFinder() { stops_.reserve(kMaxListedStops); }

  void Add(const TrackPoint* points, size_t n);
  // After the last point: ends the run open.
  void Finish() { End(); }

  // The first kMaxListedStops stops, and how many there are in all.
  const std::vector<Stop>& stops() const { return stops_; }
  uint64_t count() const { return count_; }
  int64_t total_ms() const { return total_ms_; }
  // The points of the run still open (0 before the first): when the next
  // point or Finish() ends a stop, these were its points.
  uint64_t run_points() const { return open_ ? n_ : 0; }

 private:
  void Start(const TrackPoint& p);
  void End();

  bool open_ = false;
  int64_t start_ms_ = 0, end_ms_ = 0;
  int64_t lat_sum_ = 0, lon_sum_ = 0;  // of the run's points, longitudes
                                       // unwrapped from the first
  int32_t lat0_ = 0, lon0_ = 0;  // of the run's first point
  uint64_t n_ = 0;
  double cos_ = -1;  // of lat0_, once needed; -1 before
  std::vector<Stop> stops_;
  uint64_t count_ = 0;
  int64_t total_ms_ = 0;
};

}  // namespace conv

#endif  // CONV_TRACK_ANALYSIS_STOPS_H_
