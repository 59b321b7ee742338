// Choosing the local time zone from the value of TZ.

#include "zone.h"

#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sanitizers.h"
#include "zone_offsets.h"
namespace conv {
namespace {

namespace fs = std::filesystem;

int OffsetAt(const cctz::time_zone& zone, int64_t t) {
  return zone.lookup(UnixSeconds(t)).offset;
}

constexpr int64_t kWinter = 1484400000;  // 2017-01-14 13:20:00 UTC
constexpr int64_t kSummer = 1500000000;  // 2017-07-14 02:40:00 UTC

// Offsets in winter and summer 2017, which tell the zones used here apart.
std::pair<int, int> Offsets(const cctz::time_zone& zone) {
  return {OffsetAt(zone, kWinter), OffsetAt(zone, kSummer)};
}

TEST(LoadLocalZone, Names) {
  struct Case {
    const char* tz;
    std::pair<int, int> offsets;
  };
  const std::pair<int, int> kUtc = {0, 0};
  const std::pair<int, int> kBerlin = {3600, 7200};
  const std::pair<int, int> kNewYork = {-18000, -14400};
  const Case cases[] = {
      {"", kUtc},
      {"UTC", kUtc},
      {"Europe/Berlin", kBerlin},
      {"America/New_York", kNewYork},
      {"Asia/Kolkata", {19800, 19800}},
      {"Australia/Sydney", {39600, 36000}},
      {"EST5EDT", kNewYork},       // the name of a file, not a rule
      {"Etc/GMT-2", {7200, 7200}},
      {"posixrules", kNewYork},
      {"./Europe/Berlin", kBerlin},
      {"Europe//Berlin", kBerlin},
      // Names that load no zone.
      {"Nowhere/Special", kUtc},
      {"europe/berlin", kUtc},
      {"Europe/Berlin ", kUtc},
      {":Europe/Berlin", kUtc},
      {"CET-1CEST,M3.5.0,M10.5.0/3", kUtc},
      {"Europe", kUtc},               // a directory
      {"Europe/", kUtc},
      {"zone.tab", kUtc},             // not a zone file
      {"tzdata.zi", kUtc},
      {"/usr/share/zoneinfo/Europe/Berlin", kUtc},  // looked up under the dirs
      // Names that climb out of the zone directory are not looked up, even
      // when they would reach a zone file.
      {"../zoneinfo/Europe/Berlin", kUtc},
      {"Europe/../Europe/Berlin", kUtc},
      {"../../../usr/share/zoneinfo/America/New_York", kUtc},
      {"../../../etc/localtime", kUtc},
      {"Europe/Berlin/..", kUtc},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("TZ=\"") + c.tz + "\"");
    std::string label;
    EXPECT_EQ(Offsets(LoadLocalZone(c.tz, &label)), c.offsets);
    // Every zone above that loads lies away from UTC; the label of the
    // others is "UTC".
    EXPECT_EQ(label, c.offsets == kUtc ? "UTC" : c.tz);
  }
  std::string label;
  EXPECT_EQ(Offsets(LoadLocalZone("Etc/UTC", &label)), kUtc);
  EXPECT_EQ(label, "Etc/UTC");
}

// The same offsets and abbreviations over the whole range of records.
void ExpectSameZone(const cctz::time_zone& zone, const cctz::time_zone& want) {
  for (int64_t t = 0; t <= 4294967295LL; t += 86400 * 7 + 3607) {
    const auto a = zone.lookup(UnixSeconds(t));
    const auto b = want.lookup(UnixSeconds(t));
    ASSERT_EQ(a.offset, b.offset) << t;
    ASSERT_EQ(a.is_dst, b.is_dst) << t;
    ASSERT_EQ(std::string(a.abbr), std::string(b.abbr)) << t;
  }
}

TEST(LoadLocalZone, UnsetReadsEtcLocaltime) {
  cctz::time_zone system;
  ASSERT_TRUE(LoadZoneFile("/etc/localtime", &system));
  std::string label;
  ExpectSameZone(LoadLocalZone(nullptr, &label), system);
  EXPECT_EQ(label, "/etc/localtime");
}

TEST(LoadZoneFile, OnlyValidZoneFiles) {
  cctz::time_zone zone;
  EXPECT_TRUE(LoadZoneFile("/usr/share/zoneinfo/Europe/Berlin", &zone));
  EXPECT_EQ(Offsets(zone), std::make_pair(3600, 7200));

  const char* bad[] = {
      "/usr/share/zoneinfo/Europe",         // directory
      "/usr/share/zoneinfo/zone.tab",       // text
      "/usr/share/zoneinfo/No/Such/Zone",   // missing
      "/dev/null",                          // not a regular file
  };
  for (const char* path : bad) {
    SCOPED_TRACE(path);
    zone = LoadLocalZone("America/New_York");
    EXPECT_FALSE(LoadZoneFile(path, &zone));
    EXPECT_EQ(Offsets(zone), std::make_pair(0, 0));  // left as UTC
  }
}

// Damaged zone files.
std::string ZonePath(const char* name) {
  return std::string(CONV_TESTDATA) + "/zones/" + name;
}

// Loads the zone file within 256 MiB of address space and exits 0 when it was
// refused and left UTC.
[[noreturn]] void LoadRefusedInLittleMemory(const std::string& path) {
#if !CONV_BIG_SHADOW  // the sanitizer's shadow memory needs more
  const rlimit limit = {256 << 20, 256 << 20};
  setrlimit(RLIMIT_AS, &limit);
#endif
  cctz::time_zone zone;
  const bool loaded = LoadZoneFile(path.c_str(), &zone);
  std::_Exit(!loaded && Offsets(zone) == std::make_pair(0, 0) ? 0 : 1);
}

TEST(LoadZoneFile, CountsThatDoNotFitTheFileAreRefused) {
  // 212 bytes whose header claims over a billion transitions: refused before
  // any table is sized from it.
  EXPECT_EXIT(LoadRefusedInLittleMemory(ZonePath("huge_counts")),
              testing::ExitedWithCode(0), "");
}

TEST(LoadZoneFile, SaysNothingAboutAZoneItDislikes) {
  // A footer rule that contradicts the last transition: cctz complains on
  // std::clog, which must not reach standard error.
  testing::internal::CaptureStderr();
  cctz::time_zone zone;
  LoadZoneFile(ZonePath("lord_howe_bad_footer").c_str(), &zone);
  std::clog << std::flush;
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  std::clog << "";  // std::clog still works afterwards
  EXPECT_TRUE(std::clog.good());
}

// Zone files in a directory of the test's own.
class ZoneFileTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string dir = testing::TempDir() + "zone_test_XXXXXX";
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    dir_ = dir;
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
};

TEST_F(ZoneFileTest, LoadsTheBytesItChecked) {
  const fs::path copy = dir_ / "Berlin";
  fs::copy_file("/usr/share/zoneinfo/Europe/Berlin", copy);
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  // Closes are watched too: inotify merges an event with the same one
  // just before it.
  ASSERT_GE(inotify_add_watch(watch, copy.c_str(), IN_OPEN | IN_CLOSE), 0);

  cctz::time_zone zone;
  ASSERT_TRUE(LoadZoneFile(copy.c_str(), &zone));
  // The file was opened once: its bytes were checked and loaded from there.
  int opens = 0;
  alignas(inotify_event) char events[4096];
  for (ssize_t n; (n = read(watch, events, sizeof events)) > 0;) {
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(events + at);
      opens += (e->mask & IN_OPEN) != 0;
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
  close(watch);
  EXPECT_EQ(opens, 1);
  ExpectSameZone(zone, LoadLocalZone("Europe/Berlin"));
}

TEST_F(ZoneFileTest, OnlyRegularFilesOfAFewKiB) {
  ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0644), 0);  // no writer: must not wait
  const fs::path big = dir_ / "big";
  fs::copy_file("/usr/share/zoneinfo/Europe/Berlin", big);
  fs::resize_file(big, 256 << 10);  // the most that is read
  cctz::time_zone zone;
  EXPECT_TRUE(LoadZoneFile(big.c_str(), &zone));
  EXPECT_EQ(Offsets(zone), std::make_pair(3600, 7200));
  fs::resize_file(big, (256 << 10) + 1);
  for (const fs::path& path : {dir_ / "fifo", big}) {
    SCOPED_TRACE(path);
    zone = LoadLocalZone("America/New_York");
    EXPECT_FALSE(LoadZoneFile(path.c_str(), &zone));
    EXPECT_EQ(Offsets(zone), std::make_pair(0, 0));
  }
}

}  // namespace
}  // namespace conv

