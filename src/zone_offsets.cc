#include "zone_offsets.h"

#include <algorithm>
#include <chrono>

namespace conv {

namespace {

using Seconds = cctz::time_point<cctz::seconds>;

Seconds FromUnix(int64_t t) { return UnixSeconds(t); }

int64_t ToUnix(const Seconds& tp) { return (tp - UnixSeconds(0)).count(); }

}  // namespace

int ZoneOffsets::OffsetAt(int64_t t) const {
  return zone_.lookup(FromUnix(t)).offset;
}

// Whether the offset is constant from tail, the zone's last reported
// transition (or the first instant when it reports none), to the last instant
// a record can have. Past its last transition, a zone whose rules go on
// (daylight saving) repeats in a 400-year cycle for which cctz reports no
// transitions; such a zone shows itself within a year, so the offset is
// sampled over one. Worked out once per object.
bool ZoneOffsets::TailIsConstant(int64_t tail) {
  if (tail_checked_) return tail_constant_;
  constexpr int64_t kYear = 366 * 86400;
  constexpr int64_t kStep = 3600;
  const int offset = OffsetAt(tail);
  bool constant = OffsetAt(kLastInstant) == offset;
  for (int64_t s = tail; constant && s < tail + kYear && s < kLastInstant;
       s += kStep) {
    constant = OffsetAt(s) == offset;
  }
  tail_checked_ = true;
  tail_constant_ = constant;
  return constant;
}

void ZoneOffsets::Load(int64_t t) {
  const Seconds tp = FromUnix(t);
  offset_ = OffsetAt(t);
  // Between two transitions that cctz reports, the offset is constant. Where
  // it reports none, the range is checked before it is trusted; failing
  // that, it shrinks to t itself, which only costs a lookup per call.
  int64_t from = t;
  int64_t until = t + 1;
  cctz::time_zone::civil_transition tr;
  // Before its first reported transition a zone may still change its offset
  // once, away from its very first type, which cctz does not report; so
  // there a range counts as constant only when its two ends agree.
  bool earlier = false;           // a transition is reported up to t
  int64_t last = kFirstInstant;  // the last of them
  if (zone_.prev_transition(FromUnix(t + 1), &tr)) {
    earlier = true;
    const int64_t at = ToUnix(zone_.lookup(tr.to).trans);
    if (at <= t) from = last = std::max(at, kFirstInstant);
  } else if (OffsetAt(kFirstInstant) == offset_) {
    from = kFirstInstant;
  }
  if (zone_.next_transition(tp, &tr)) {
    const int64_t at = ToUnix(zone_.lookup(tr.to).trans);
    if (at > t && (earlier || OffsetAt(at - 1) == offset_)) until = at;
  } else if (earlier ? TailIsConstant(last)
                     : OffsetAt(kLastInstant) == offset_) {
    // With no transition reported at all, the zone has no rules that go on
    // either (they would have been reported), so equal ends suffice.
    until = kLastInstant + 1;
  }
  valid_from_ = static_cast<uint64_t>(from);
  valid_span_ = static_cast<uint64_t>(until) - static_cast<uint64_t>(from);
}

}  // namespace conv
