// The listing line of a record, in UTC and in real zones, against the plain
// reference formatting.

#include "line_format.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_util.h"

#include "zone.h"

namespace conv {
namespace {

using test::DecodeHex;
using test::Hex;

using Seconds = cctz::time_point<cctz::seconds>;

constexpr int64_t kMaxInstant = 4294967295LL + 65;  // Time max + Msec 65535

int64_t ToUnix(const Seconds& tp) { return (tp - UnixSeconds(0)).count(); }

// The line that Format writes. It may use the kFormatRoom bytes it is given
// as scratch, but nothing after them, and the line itself is at most
// kMaxLineSize bytes.
std::string FormatLine(LineFormatter* f, const data& d) {
  char buf[kFormatRoom + 16];
  std::memset(buf, '#', sizeof buf);
  char* end = f->Format(d, buf);
  EXPECT_GE(end, buf);
  EXPECT_LE(end, buf + kMaxLineSize);
  for (const char* p = buf + kFormatRoom; p != buf + sizeof buf; ++p) {
    if (*p != '#') {
      ADD_FAILURE() << "Format wrote past the room it was given";
      break;
    }
  }
  return std::string(buf, end);
}

data Record(uint32_t time, uint16_t msec, int32_t lat = 0, int32_t lon = 0) {
  return data{time, msec, lat, lon, 0};
}

TEST(LineFormatter, LinesInUtc) {
  struct Case {
    std::string bytes;
    std::string line;
  };
  const Case cases[] = {
      {"00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
       "1970-01-01 00:00:00.000, 0.0000, 0.0000\n"},
      {"00 2F 68 59 FA 00 40 E2 01 00 F1 FB 09 00 34 12",
       "2017-07-14 02:40:00.250, 12.3456, 65.4321\n"},
      // Msec of 1000 and more carry whole seconds.
      {"00 2F 68 59 DC 05 40 E2 01 00 F1 FB 09 00 34 12",
       "2017-07-14 02:40:01.500, 12.3456, 65.4321\n"},
      {"00 2F 68 59 FF FF 40 E2 01 00 F1 FB 09 00 34 12",
       "2017-07-14 02:41:05.535, 12.3456, 65.4321\n"},
      {"00 2F 68 59 E8 03 00 00 00 00 00 00 00 00 00 00",
       "2017-07-14 02:40:01.000, 0.0000, 0.0000\n"},
      // The checksum takes no part.
      {"00 2F 68 59 FA 00 40 E2 01 00 F1 FB 09 00 00 00",
       "2017-07-14 02:40:00.250, 12.3456, 65.4321\n"},
      {"00 2F 68 59 FA 00 40 E2 01 00 F1 FB 09 00 FF FF",
       "2017-07-14 02:40:00.250, 12.3456, 65.4321\n"},
      // The extremes.
      {"FF FF FF FF FF FF 00 00 00 80 FF FF FF 7F CD AB",
       "2106-02-07 06:29:20.535, -214748.3648, 214748.3647\n"},
      {"FF FF FF FF 00 00 00 00 00 80 00 00 00 80 00 00",
       "2106-02-07 06:28:15.000, -214748.3648, -214748.3648\n"},
      {"FF FF FF FF E7 03 FF FF FF 7F FF FF FF 7F 00 00",
       "2106-02-07 06:28:15.999, 214748.3647, 214748.3647\n"},
      // Negative and tiny coordinates, exact to the last decimal.
      {"00 00 00 00 00 00 98 D9 FA FF 67 EC E8 FF 00 00",
       "1970-01-01 00:00:00.000, -33.7512, -151.2345\n"},
      {"00 00 00 00 00 00 FB FF FF FF 05 00 00 00 00 00",
       "1970-01-01 00:00:00.000, -0.0005, 0.0005\n"},
      {"00 00 00 00 00 00 FF FF FF FF 01 00 00 00 00 00",
       "1970-01-01 00:00:00.000, -0.0001, 0.0001\n"},
      {"00 00 00 00 00 00 F0 D8 FF FF 10 27 00 00 00 00",
       "1970-01-01 00:00:00.000, -1.0000, 1.0000\n"},
      {"00 00 00 00 00 00 0F 27 00 00 F1 D8 FF FF 00 00",
       "1970-01-01 00:00:00.000, 0.9999, -0.9999\n"},
      // Leap days, the turn of the century and the 32-bit signed limit.
      {"C0 B4 BB 38 09 00 00 00 00 00 00 00 00 00 00 00",
       "2000-02-29 12:00:00.009, 0.0000, 0.0000\n"},
      {"7F 43 6D 38 4B 04 00 00 00 00 00 00 00 00 00 00",
       "2000-01-01 00:00:00.099, 0.0000, 0.0000\n"},
      {"FF FF FF 7F 00 00 00 00 00 00 00 00 00 00 00 00",
       "2038-01-19 03:14:07.000, 0.0000, 0.0000\n"},
      {"00 00 00 80 00 00 00 00 00 00 00 00 00 00 00 00",
       "2038-01-19 03:14:08.000, 0.0000, 0.0000\n"},
      {"00 CE D2 F4 00 00 00 00 00 00 00 00 00 00 00 00",
       "2100-02-28 00:00:00.000, 0.0000, 0.0000\n"},
      {"80 1F D4 F4 00 00 00 00 00 00 00 00 00 00 00 00",
       "2100-03-01 00:00:00.000, 0.0000, 0.0000\n"},
  };
  LineFormatter f(cctz::utc_time_zone());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    const data d = DecodeHex(c.bytes);
    EXPECT_EQ(FormatLine(&f, d), c.line);
    EXPECT_EQ(ReferenceLine(d, cctz::utc_time_zone()), c.line);
  }
  // The same records through a fresh formatter each, so no cache helps.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    LineFormatter fresh(cctz::utc_time_zone());
    EXPECT_EQ(FormatLine(&fresh, DecodeHex(c.bytes)), c.line);
  }
}

TEST(LineFormatter, LinesInRealZones) {
  struct Case {
    const char* zone;
    uint32_t time;
    uint16_t msec;
    std::string line;
  };
  const Case cases[] = {
      // Two hours east in summer, one in winter.
      {"Europe/Berlin", 1500000000, 250,
       "2017-07-14 04:40:00.250, 0.0000, 0.0000\n"},
      {"Europe/Berlin", 0, 0, "1970-01-01 01:00:00.000, 0.0000, 0.0000\n"},
      // Spring forward at 2017-03-26 01:00:00 UTC.
      {"Europe/Berlin", 1490489999, 999,
       "2017-03-26 01:59:59.999, 0.0000, 0.0000\n"},
      {"Europe/Berlin", 1490490000, 0,
       "2017-03-26 03:00:00.000, 0.0000, 0.0000\n"},
      {"Europe/Berlin", 1490489999, 1000,
       "2017-03-26 03:00:00.000, 0.0000, 0.0000\n"},
      {"Europe/Berlin", 1490489935, 65535,
       "2017-03-26 03:00:00.535, 0.0000, 0.0000\n"},
      // Fall back at 2017-10-29 01:00:00 UTC: the hour 02 is shown twice.
      {"Europe/Berlin", 1509238799, 500,
       "2017-10-29 02:59:59.500, 0.0000, 0.0000\n"},
      {"Europe/Berlin", 1509238800, 500,
       "2017-10-29 02:00:00.500, 0.0000, 0.0000\n"},
      // Far beyond the last transition listed in the file.
      {"Europe/Berlin", 4118126400u, 0,
       "2100-07-01 14:00:00.000, 0.0000, 0.0000\n"},
      {"Europe/Berlin", 4294967295u, 65535,
       "2106-02-07 07:29:20.535, 0.0000, 0.0000\n"},
      // West of Greenwich near 1970.
      {"America/New_York", 0, 0, "1969-12-31 19:00:00.000, 0.0000, 0.0000\n"},
      {"America/New_York", 17999, 999,
       "1969-12-31 23:59:59.999, 0.0000, 0.0000\n"},
      {"America/New_York", 18000, 0,
       "1970-01-01 00:00:00.000, 0.0000, 0.0000\n"},
      {"America/New_York", 1500000000, 250,
       "2017-07-13 22:40:00.250, 0.0000, 0.0000\n"},
      {"America/New_York", 4294967295u, 0,
       "2106-02-07 01:28:15.000, 0.0000, 0.0000\n"},
      // Fractional offsets.
      {"Asia/Kolkata", 1500000000, 0,
       "2017-07-14 08:10:00.000, 0.0000, 0.0000\n"},
      {"Asia/Kathmandu", 1500000000, 0,
       "2017-07-14 08:25:00.000, 0.0000, 0.0000\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.time) + "+" +
                 std::to_string(c.msec));
    const cctz::time_zone zone = LoadLocalZone(c.zone);
    const data d = Record(c.time, c.msec);
    LineFormatter fresh(zone);
    EXPECT_EQ(FormatLine(&fresh, d), c.line);
    EXPECT_EQ(ReferenceLine(d, zone), c.line);
  }
  // Both sides of each change through one formatter, in either direction.
  const cctz::time_zone berlin = LoadLocalZone("Europe/Berlin");
  LineFormatter f(berlin);
  const std::pair<uint32_t, std::string> sequence[] = {
      {1490489999, "2017-03-26 01:59:59.000"},
      {1490490000, "2017-03-26 03:00:00.000"},
      {1490489999, "2017-03-26 01:59:59.000"},
      {1509238799, "2017-10-29 02:59:59.000"},
      {1509238800, "2017-10-29 02:00:00.000"},
      {1509238799, "2017-10-29 02:59:59.000"},
      {1490490000, "2017-03-26 03:00:00.000"},
  };
  for (const auto& [time, text] : sequence) {
    SCOPED_TRACE(time);
    EXPECT_EQ(FormatLine(&f, Record(time, 0)).substr(0, 23), text);
  }
}

// Coordinates walked across the edges of their whole parts, up and down,
// through one formatter: the text it keeps for a whole part must serve
// exactly the values that share it.
TEST(LineFormatter, CoordinatesAcrossWholeParts) {
  const int64_t edges[] = {0,       10000,   -10000,    20000,     -20000,
                           1234567, -1234567, INT32_MAX, INT32_MIN, INT32_MAX - 3647,
                           INT32_MIN + 3648};
  LineFormatter f(cctz::utc_time_zone());
  for (int64_t edge : edges) {
    for (int direction : {1, -1}) {
      for (int64_t i = -3; i <= 3; ++i) {
        const int64_t v = edge + direction * i;
        if (v < INT32_MIN || v > INT32_MAX) continue;
        const data d = Record(1500000000, 0, static_cast<int32_t>(v),
                              static_cast<int32_t>(std::max<int64_t>(-v, INT32_MIN)));
        EXPECT_EQ(FormatLine(&f, d), ReferenceLine(d, cctz::utc_time_zone()));
      }
    }
  }
}

// Records one second apart, with and without carried milliseconds, across
// changes of zones whose offsets are not whole minutes or change by less
// than an hour, up and then down through one formatter: the minute it keeps
// must end where either the minute or the offset does.
TEST(LineFormatter, SecondBySecondAcrossChanges) {
  const struct {
    const char* zone;
    uint32_t change;
  } cases[] = {
      {"Africa/Monrovia", 63593070},   // -00:44:30 to UTC
      {"Asia/Kathmandu", 504901800},   // +05:30 to +05:45
      {"Europe/Berlin", 1490490000},   // +01 to +02
      {"Europe/Berlin", 1509238800},   // +02 to +01
  };
  for (const auto& c : cases) {
    const cctz::time_zone zone = LoadLocalZone(c.zone);
    ASSERT_NE(zone.lookup(UnixSeconds(c.change - 1)).offset,
              zone.lookup(UnixSeconds(c.change)).offset)
        << c.zone << " does not change at " << c.change;
    LineFormatter f(zone);
    for (const uint16_t msec : {0, 999, 1000, 61999}) {
      for (int i = 0; i < 2 * 260; ++i) {  // up, then down
        const uint32_t t = c.change - 130 + (i < 260 ? i : 2 * 260 - 1 - i);
        const data d = Record(t, msec);
        EXPECT_EQ(FormatLine(&f, d), ReferenceLine(d, zone))
            << c.zone << " Time " << t << " Msec " << msec;
      }
    }
  }
}

// --- The fast formatter against the reference, in every zone. ---

bool IsZoneFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  char magic[4] = {};
  in.read(magic, sizeof magic);
  return in && std::memcmp(magic, "TZif", 4) == 0;
}

// The zone names that tzdata lists (its Zone and Link lines), empty when
// the list is not there.
std::set<std::string> TzdataNames() {
  std::set<std::string> names;
  std::ifstream in("/usr/share/zoneinfo/tzdata.zi");
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string kind, a, b;
    words >> kind >> a >> b;
    if (kind == "Z") names.insert(a);
    if (kind == "L") names.insert(b);
  }
  return names;
}

struct ZoneFile {
  std::string path;  // canonical: links name the same file more than once
  bool named;        // tzdata names it, so it must load
};

// The zone files under the system's zone directory. Other files there (a
// table, a stray file someone left) are no zone files and do not count; a
// file with a zone's magic that tzdata does not name is tried, but need not
// load.
std::vector<ZoneFile> AllZoneFiles() {
  namespace fs = std::filesystem;
  const fs::path root = "/usr/share/zoneinfo";
  const std::set<std::string> names = TzdataNames();
  std::map<std::string, bool> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (!it->is_regular_file(ec) || !IsZoneFile(it->path())) continue;
    std::string name = it->path().lexically_relative(root).string();
    if (name.rfind("posix/", 0) == 0) name.erase(0, 6);
    const bool named = names.empty() || names.count(name) > 0;
    files[fs::canonical(it->path(), ec).string()] |= named;
  }
  std::vector<ZoneFile> result;
  for (const auto& [path, named] : files) result.push_back({path, named});
  return result;
}

// The instants at which the zone's offset changes in [0, kMaxInstant], found
// two ways: by the zone's own list of transitions, and by bisecting between
// monthly samples of the offset.
std::vector<int64_t> Transitions(const cctz::time_zone& zone) {
  std::vector<int64_t> result;
  Seconds tp = UnixSeconds(0);
  cctz::time_zone::civil_transition tr;
  while (zone.next_transition(tp, &tr)) {
    const Seconds at = zone.lookup(tr.to).trans;
    const int64_t t = ToUnix(at);
    if (t > kMaxInstant || at <= tp) break;
    result.push_back(t);
    tp = at;
  }
  const auto offset = [&](int64_t t) { return zone.lookup(UnixSeconds(t)).offset; };
  constexpr int64_t kStep = 30 * 86400;
  for (int64_t lo = 0; lo < kMaxInstant; lo += kStep) {
    int64_t hi = std::min(lo + kStep, kMaxInstant);
    const int before = offset(lo);
    if (offset(hi) == before) continue;
    int64_t a = lo;  // offset(a) == before, offset(hi) != before
    while (hi - a > 1) {
      const int64_t mid = a + (hi - a) / 2;
      (offset(mid) == before ? a : hi) = mid;
    }
    result.push_back(hi);
  }
  return result;
}

std::vector<data> RecordsFor(const cctz::time_zone& zone, std::mt19937_64* rng) {
  std::vector<data> records;
  auto coord = [&] { return static_cast<int32_t>((*rng)()); };
  auto msec = [&] { return static_cast<uint16_t>((*rng)() % 1000); };
  auto add = [&](int64_t time, uint16_t ms) {
    if (time >= 0 && time <= 4294967295LL) {
      records.push_back(data{static_cast<uint32_t>(time), ms, coord(), coord(),
                             static_cast<uint16_t>((*rng)())});
    }
  };
  for (int64_t t : Transitions(zone)) {
    add(t - 1, 999);
    add(t, 0);
    add(t + 1, msec());
    add(t - 1, 1000);     // carried across the change
    add(t - 65, 65535);   // carried to just after it
    add(t - 1, 0);
  }
  for (int i = 0; i < 200; ++i) add((*rng)() % 4294967296ULL, msec());
  for (int i = 0; i < 60; ++i) {  // after 2038
    add(2147483648LL + (*rng)() % 2147483648ULL,
        static_cast<uint16_t>((*rng)()));
  }
  add(0, 0);
  add(4294967295LL, 65535);
  add(4294967295LL, 0);
  return records;
}

TEST(LineFormatter, MatchesReferenceInEveryZone) {
  const std::vector<ZoneFile> zone_files = AllZoneFiles();
  ASSERT_GT(zone_files.size(), 300u) << "too few zone files found";
  std::mt19937_64 rng(0x5eed);
  size_t zones = 0, lines = 0, failures = 0;
  for (const auto& [file, named] : zone_files) {
    cctz::time_zone zone;
    if (!LoadZoneFile(file.c_str(), &zone)) {
      // Of the zones tzdata names, only those with leap seconds are not read.
      if (named) {
        EXPECT_EQ(file.rfind("/usr/share/zoneinfo/right/", 0), 0u)
            << "cannot load " << file;
      }
      continue;
    }
    ++zones;
    std::vector<data> records = RecordsFor(zone, &rng);
    std::sort(records.begin(), records.end(), [](const data& a, const data& b) {
      return int64_t{a.Time} + a.Msec / 1000 < int64_t{b.Time} + b.Msec / 1000;
    });
    std::vector<std::string> want;
    for (const data& d : records) want.push_back(ReferenceLine(d, zone));
    std::vector<size_t> rising(records.size());
    for (size_t i = 0; i < rising.size(); ++i) rising[i] = i;
    std::vector<size_t> shuffled = rising;
    std::shuffle(shuffled.begin(), shuffled.end(), rng);

    LineFormatter f(zone);  // one formatter: its caches carry over
    for (const auto* order : {&rising, &shuffled, &rising}) {
      for (size_t i : *order) {
        const std::string got = FormatLine(&f, records[i]);
        ++lines;
        if (got != want[i] && ++failures <= 20) {
          ADD_FAILURE() << file << " Time " << records[i].Time << " Msec "
                        << records[i].Msec << "\n  got  " << got
                        << "  want " << want[i];
        }
      }
    }
  }
  EXPECT_EQ(failures, 0u);
  RecordProperty("zones", static_cast<int>(zones));
  RecordProperty("lines", static_cast<int>(lines));
}

TEST(LineFormatter, ZonesWhoseFirstChangeCctzDoesNotReport) {
  // Zone files whose offset changes at the zone's first real transition,
  // which cctz leaves out of its list, so no reported transition bounds the
  // offset of a record before it, whether the change lies before the record
  // or after it. Records in both orders through one formatter.
  for (const char* name :
       {"unreported_first_change", "unreported_change_after_record"}) {
    cctz::time_zone zone;
    ASSERT_TRUE(LoadZoneFile(
        (std::string(CONV_TESTDATA) + "/zones/" + name).c_str(), &zone));
    const uint32_t times[] = {0u,         4660u,       22558u,     140939438u,
                              500000000u, 1063424234u, 1500000000u,
                              2136871148u, 4294967295u};
    LineFormatter f(zone);
    for (int pass = 0; pass < 2; ++pass) {
      for (size_t k = 0; k < std::size(times); ++k) {
        const uint32_t t = times[pass ? std::size(times) - 1 - k : k];
        const data d{t, 0, 0, -256, 0};
        EXPECT_EQ(FormatLine(&f, d), ReferenceLine(d, zone))
            << name << ", Time " << t << (pass ? ", backwards" : "");
      }
    }
  }
}

}  // namespace
}  // namespace conv
