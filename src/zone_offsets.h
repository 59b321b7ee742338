// ZoneOffsets: the UTC offset of a time zone at the instants a record can
// have, kept over the range in which the zone is known to keep it, so that
// records in time order cost a zone lookup only where the offset changes.
//
// Contract: At(t) returns exactly what cctz's lookup gives for t, for every t
// in [kFirstInstant, kLastInstant] and in any order of calls; it is cheap
// when t lies in the range found by the previous lookup. The zone may be any
// zone that cctz loads, however odd its transitions: a range is trusted only
// where cctz's transition list bounds it, or where checks show it constant.
// Not thread-safe: one object per thread.

#ifndef CONV_ZONE_OFFSETS_H_
#define CONV_ZONE_OFFSETS_H_

#include <chrono>
#include <cstdint>

#include <cctz/time_zone.h>

namespace conv {

// The instant t seconds after 1970-01-01 00:00:00 UTC, as cctz takes it.
inline cctz::time_point<cctz::seconds> UnixSeconds(int64_t t) {
  return std::chrono::time_point_cast<cctz::seconds>(
             std::chrono::system_clock::from_time_t(0)) +
         cctz::seconds(t);
}

class ZoneOffsets {
 public:
  // The instants a record can have: Time plus the seconds carried from Msec.
  static constexpr int64_t kFirstInstant = 0;
  static constexpr int64_t kLastInstant = 4294967295LL + 65;

  explicit ZoneOffsets(const cctz::time_zone& zone) : zone_(zone) {}

  // Seconds east of UTC at t, seconds since 1970-01-01 00:00:00 UTC.
  int64_t At(int64_t t) {
    if (static_cast<uint64_t>(t) - valid_from_ >= valid_span_) Load(t);
    return offset_;
  }

  // The range [valid_from(), valid_until()) of instants around the last t
  // given to At() for which its offset holds.
  int64_t valid_from() const { return static_cast<int64_t>(valid_from_); }
  int64_t valid_until() const {
    return static_cast<int64_t>(valid_from_ + valid_span_);
  }

 private:
  int OffsetAt(int64_t t) const;
  bool TailIsConstant(int64_t tail);
  void Load(int64_t t);

  cctz::time_zone zone_;
  // offset_ holds for t in [valid_from_, valid_from_ + valid_span_),
  // compared as unsigned; empty at first.
  int64_t offset_ = 0;
  uint64_t valid_from_ = 0;
  uint64_t valid_span_ = 0;
  bool tail_checked_ = false;
  bool tail_constant_ = false;
};

}  // namespace conv

#endif  // CONV_ZONE_OFFSETS_H_
