// The zone-offset cache against cctz's own lookup, in the zones whose
// transitions have tripped it up before and in real zones with unusual
// rules, with instants in rising, falling and random order.

#include "zone_offsets.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zone.h"

namespace conv {
namespace {

using Seconds = cctz::time_point<cctz::seconds>;


// Instants worth asking about: around each reported transition, around
// each change of offset found by sampling every day, the ends of the range,
// and random ones.
std::vector<int64_t> Instants(const cctz::time_zone& zone, std::mt19937_64* rng) {
  constexpr int64_t kFirst = ZoneOffsets::kFirstInstant;
  constexpr int64_t kLast = ZoneOffsets::kLastInstant;
  std::vector<int64_t> changes;
  cctz::time_zone::civil_transition tr;
  for (Seconds tp = UnixSeconds(kFirst); zone.next_transition(tp, &tr);) {
    tp = zone.lookup(tr.to).trans;
    const int64_t at = (tp - UnixSeconds(0)).count();
    if (at > kLast) break;
    changes.push_back(at);
  }
  int previous = zone.lookup(UnixSeconds(kFirst)).offset;
  for (int64_t t = kFirst; t <= kLast; t += 86400) {
    const int offset = zone.lookup(UnixSeconds(t)).offset;
    if (offset != previous) changes.push_back(t);  // within a day of a change
    previous = offset;
  }
  std::vector<int64_t> instants = {kFirst, kFirst + 1, kLast - 1, kLast};
  for (int64_t c : changes) {
    for (int64_t d : {-86400, -3601, -1, 0, 1, 3600}) {
      if (c + d >= kFirst && c + d <= kLast) instants.push_back(c + d);
    }
  }
  for (int i = 0; i < 300; ++i) instants.push_back(static_cast<int64_t>((*rng)() % (kLast + 1)));
  return instants;
}

TEST(ZoneOffsets, EqualsTheZonesLookupInAnyOrder) {
  struct Case {
    const char* name;
    bool testdata;  // a damaged or odd zone file kept in testdata/zones
  };
  const Case cases[] = {
      // No reported transition bounds the first real change of offset.
      {"unreported_first_change", true},
      {"unreported_change_after_record", true},
      {"offset_kept_where_no_transition_is_reported", true},
      // A footer rule that contradicts the last transition.
      {"lord_howe_bad_footer", true},
      {"UTC", false},
      {"Europe/Berlin", false},
      {"Europe/Dublin", false},        // negative daylight saving
      {"Australia/Lord_Howe", false},  // half-hour daylight saving
      {"Africa/Casablanca", false},    // daylight saving paused each year
      {"Pacific/Apia", false},         // a day left out
      {"Asia/Kathmandu", false},       // +05:45
      {"America/St_Johns", false},
      {"Antarctica/Troll", false},     // two hours of daylight saving
      {"America/Sao_Paulo", false},    // rules that ended
  };
  std::mt19937_64 rng(42);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cctz::time_zone zone;
    if (c.testdata) {
      const std::string path = std::string(CONV_TESTDATA) + "/zones/" + c.name;
      // A damaged file that is refused is UTC, which is checked all the same.
      LoadZoneFile(path.c_str(), &zone);
    } else {
      zone = LoadLocalZone(c.name);
    }
    std::vector<int64_t> instants = Instants(zone, &rng);
    std::sort(instants.begin(), instants.end());
    std::vector<int64_t> falling(instants.rbegin(), instants.rend());
    std::vector<int64_t> shuffled = instants;
    std::shuffle(shuffled.begin(), shuffled.end(), rng);
    ZoneOffsets offsets(zone);  // one cache through every order
    int failures = 0;
    for (const auto* order : {&instants, &falling, &shuffled, &instants}) {
      for (int64_t t : *order) {
        const int want = zone.lookup(UnixSeconds(t)).offset;
        if (offsets.At(t) != want && ++failures <= 5) {
          ADD_FAILURE() << "at " << t << ": " << offsets.At(t) << ", not " << want;
        }
      }
    }
  }
}

}  // namespace
}  // namespace conv
