// Whole-program tests of conv-track's KML: exports of generated walks, of
// the sample and of an empty dump as real clients read them (GDAL's ogrinfo,
// xmllint, Python's xml.etree), each point checked against conv's listing.
// A test whose client is not installed is skipped (tools/install-deps.sh
// installs them all). Both engines, and the temporary file that keeps the
// positions of a long segment aside, are tried with the other formats in
// conv_common_test.cc.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dump_text.h"
#include "ogrinfo.h"
#include "program.h"
#include "record.h"

namespace conv {
namespace {

namespace fs = std::filesystem;

using Messages = std::vector<std::string>;

// A point as conv lists it, in UTC.
struct Listed {
  std::string utc;  // "2017-07-14T21:59:00.120Z"
  std::string lat, lon;
};

// A dump of the tests: its file, its points by segment, and conv-track's
// warnings about it.
struct TrackDump {
  std::string name;
  std::vector<std::vector<Listed>> segments;
  Messages log;
};


class KmlTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    // Two segments, each with a record out of range, the first long enough to
    // span several batches and to have its positions kept aside.
    std::vector<data> walk = CityWalk(40000, 7, 30000);
    walk[12345].Latitude = 950000;
    walk[34567].Longitude = -1800001;
    WriteDump(dir_ / "walk.dump", walk);
    // A last segment of one point.
    WriteDump(dir_ / "tail.dump", CityWalk(2000, 9, 1999));
    WriteFile(dir_ / "empty.dump", "");
    fs::copy_file(kTestdata / "sample.dump", dir_ / "sample.dump");
    std::istringstream in(ReadFile(kTestdata / "sample.stderr"));
    Messages sample_log;
    for (std::string line; std::getline(in, line);) sample_log.push_back(line);

    dumps_ = {List("walk.dump", {30000}), List("tail.dump", {1999}),
              List("empty.dump", {}), List("sample.dump", {})};
    dumps_.back().log = sample_log;
  }

  // The points of dump name, from conv's listing, split into segments before
  // the records of starts, and the warnings about the records out of range.
  TrackDump List(const std::string& name, const std::vector<size_t>& starts) const {
    TrackDump d{name, {}, {}};
    const RunResult r = Run(kConv, {"-o", name + ".out", name});
    EXPECT_EQ(r.status, 0) << r.err;
    std::istringstream listing(ReadFile(dir_ / (name + ".out")));
    std::string line;
    for (size_t record = 0; std::getline(listing, line); ++record) {
      // "YYYY-MM-DD hh:mm:ss.mmm, LAT, LON"
      const size_t comma = line.find(", ", 25);
      Listed p{line.substr(0, 23) + "Z", line.substr(25, comma - 25),
               line.substr(comma + 2)};
      p.utc[10] = 'T';
      if (std::abs(std::stod(p.lat)) > 90 || std::abs(std::stod(p.lon)) > 180) {
        d.log.push_back("Position out of range in record " + std::to_string(record) +
                        ": " + p.lat + ", " + p.lon);
        continue;
      }
      if (d.segments.empty() ||
          std::find(starts.begin(), starts.end(), record) != starts.end()) {
        d.segments.emplace_back();
      }
      d.segments.back().push_back(p);
    }
    return d;
  }

  // Exports dump as KML, checks that it succeeds with the dump's warnings,
  // and returns the export's name.
  std::string Export(const TrackDump& dump) const {
    const std::string output = dump.name + ".kml";
    const RunResult r = Run(kTrack, {"-f", "kml", "-o", output, dump.name});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.log, dump.log) << dump.name;
    EXPECT_EQ(r.out, "");
    return output;
  }

  std::vector<TrackDump> dumps_;
};

// ---- Clients ------------------------------------------------------------------

// A time as ogrinfo shows a DateTime: "2017/07/14 21:59:00.12+00", without
// the milliseconds when they are 0.
std::string GdalTime(const Listed& p) {
  std::string t = p.utc.substr(0, 19);
  std::replace(t.begin(), t.begin() + 10, '-', '/');
  t[10] = ' ';
  if (p.utc.substr(20, 3) != "000") t += p.utc.substr(19, 4);
  return t + "+00";
}

// The positions of the points of segments.
std::vector<std::pair<double, double>> Positions(
    const std::vector<std::vector<Listed>>& segments) {
  std::vector<std::pair<double, double>> v;
  for (const std::vector<Listed>& s : segments) {
    for (const Listed& p : s) v.emplace_back(std::stod(p.lat), std::stod(p.lon));
  }
  return v;
}

// What ogrinfo shows of a track's feature: "BEGIN|END|POINTS" with the number
// of points of its line.
std::vector<std::string> Features(const std::string& layer) {
  std::vector<std::string> features;
  std::istringstream in(layer);
  std::string begin, end;
  for (std::string line; std::getline(in, line);) {
    const auto value = [&line](const std::string& field) {
      const std::string head = "  " + field + " (DateTime) = ";
      return line.starts_with(head) ? line.substr(head.size()) : "";
    };
    if (!value("begin").empty()) begin = value("begin");
    if (!value("end").empty()) end = value("end");
    if (line.starts_with("  LINESTRING Z (")) {
      const size_t points = std::count(line.begin(), line.end(), ',') + 1;
      features.push_back(begin + "|" + end + "|" + std::to_string(points));
    }
  }
  return features;
}

// GDAL reads the folder Tracks as a layer with a line per segment, all its
// points and its first and last time, over the track's extent; Start and End
// as points.
TEST_F(KmlTest, GdalReadsALineWithEveryPointForEachSegment) {
  REQUIRE_TOOL("ogrinfo");
  for (const TrackDump& dump : dumps_) {
    SCOPED_TRACE(dump.name);
    const std::string file = Export(dump);
    RunResult r = RunClient("ogrinfo", {"-ro", "-al", file});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string tracks = OgrLayer(r.out, "Tracks");
    EXPECT_NE(tracks.find("Feature Count: " + std::to_string(dump.segments.size()) +
                          "\n"),
              std::string::npos)
        << r.out;
    std::vector<std::string> want;
    for (const std::vector<Listed>& s : dump.segments) {
      want.push_back(GdalTime(s.front()) + "|" + GdalTime(s.back()) + "|" +
                     std::to_string(s.size()));
    }
    EXPECT_EQ(Features(tracks), want);
    if (dump.segments.empty()) continue;
    EXPECT_NE(tracks.find(OgrExtent(Positions(dump.segments))), std::string::npos) << tracks;
    const Listed& first = dump.segments.front().front();
    const Listed& last = dump.segments.back().back();
    const std::string marks = OgrLayer(r.out, "conv-track");
    EXPECT_NE(marks.find("Name (String) = Start\n"), std::string::npos) << marks;
    EXPECT_NE(marks.find("Name (String) = End\n"), std::string::npos) << marks;
    // ogrinfo drops trailing zeros: the numbers, not the text.
    std::istringstream in(marks);
    std::vector<std::pair<double, double>> points;
    for (std::string line; std::getline(in, line);) {
      double lon, lat;
      if (std::sscanf(line.c_str(), "  POINT (%lf %lf)", &lon, &lat) == 2) {
        points.emplace_back(lat, lon);
      }
    }
    EXPECT_EQ(points, (std::vector<std::pair<double, double>>{
                          {std::stod(first.lat), std::stod(first.lon)},
                          {std::stod(last.lat), std::stod(last.lon)}}));
  }
}

TEST_F(KmlTest, XmllintAcceptsIt) {
  REQUIRE_TOOL("xmllint");
  for (const TrackDump& dump : dumps_) {
    SCOPED_TRACE(dump.name);
    const RunResult r = RunClient("xmllint", {"--noout", Export(dump)});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
  }
}

// Checks the structure of a KML export and prints each point of each track
// as "SEGMENT|WHEN|LAT|LON", then each mark as "NAME|LAT|LON".
constexpr char kKmlPoints[] = R"(
import sys, xml.etree.ElementTree as ET
K = '{http://www.opengis.net/kml/2.2}'
GX = '{http://www.google.com/kml/ext/2.2}'
root = ET.parse(sys.argv[1]).getroot()
assert root.tag == K + 'kml'
[doc] = root.findall(K + 'Document')
[folder] = doc.findall(K + 'Folder')
assert folder.find(K + 'name').text == 'Tracks'
for n, mark in enumerate(folder.findall(K + 'Placemark')):
    [track] = mark.findall(GX + 'Track')
    whens = [w.text for w in track.findall(K + 'when')]
    coords = [c.text.split(' ') for c in track.findall(GX + 'coord')]
    assert len(whens) == len(coords) >= 1
    assert [c.tag for c in track] == [K + 'when'] * len(whens) + [GX + 'coord'] * len(coords)
    assert mark.find(K + 'name').text == whens[0]
    for when, (lon, lat, alt) in zip(whens, coords):
        assert alt == '0'
        print('%d|%s|%s|%s' % (n, when, lat, lon))
for mark in doc.findall(K + 'Placemark'):
    lon, lat = mark.find(K + 'Point').find(K + 'coordinates').text.split(',')
    print('%s|%s|%s' % (mark.find(K + 'name').text, lat, lon))
)";

// Python's xml.etree finds a when and a gx:coord for every point, as conv
// lists it, all the whens of a track before its coords.
TEST_F(KmlTest, PythonFindsAWhenAndACoordForEveryPoint) {
  REQUIRE_TOOL("/usr/bin/python3");
  for (const TrackDump& dump : dumps_) {
    SCOPED_TRACE(dump.name);
    std::string want;
    for (size_t n = 0; n < dump.segments.size(); ++n) {
      for (const Listed& p : dump.segments[n]) {
        want += std::to_string(n) + "|" + p.utc + "|" + p.lat + "|" + p.lon + "\n";
      }
    }
    if (!dump.segments.empty()) {
      const Listed& first = dump.segments.front().front();
      const Listed& last = dump.segments.back().back();
      want += "Start|" + first.lat + "|" + first.lon + "\n";
      want += "End|" + last.lat + "|" + last.lon + "\n";
    }
    const RunResult r = RunClient("/usr/bin/python3", {"-c", kKmlPoints, Export(dump)});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == want) << r.out.substr(0, 300) << "\n---\n" << want.substr(0, 300);
  }
}

}  // namespace
}  // namespace conv
