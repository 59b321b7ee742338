// The SVG export: the geometry of the picture and its caption.

#include <cmath>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "track/export/svg_caption.h"
#include "track/geo.h"
#include "track/test_util.h"

namespace conv {
namespace {

// The numbers of the first match of pattern in text.
std::vector<double> Numbers(const std::string& text,
                            const std::string& pattern) {
  std::smatch m;
  EXPECT_TRUE(std::regex_search(text, m, std::regex(pattern))) << pattern;
  std::vector<double> v;
  for (size_t i = 1; i < m.size(); ++i) v.push_back(std::stod(m[i]));
  return v;
}

TEST(TrackSvg, PictureGeometryAndCaption) {
  const std::vector<data> walk = CityWalk(3000);
  const Export e = RunExport("svg", walk);
  ASSERT_TRUE(e.status.ok());
  const std::string& svg = e.text;

  // The caption: first and last time, points, the distance along the
  // segments and across the break between them.
  const Distances d = PlainDistances(walk);
  ASSERT_EQ(d.gaps, 1);
  EXPECT_NE(
      svg.find(">2024-06-10T06:13:20.000Z to 2024-06-10T07:23:19.863Z</text>"),
      std::string::npos);
  EXPECT_NE(svg.find(">3,000 points, " + DistanceText(d.along) + " + " +
                     DistanceText(d.across) + " across 1 gap</text>"),
            std::string::npos)
      << svg.substr(svg.size() - 1500);

  // Start and end markers: the scale of latitude, north up, and the same
  // scale for longitude at the middle latitude.
  const std::vector<double> start =
      Numbers(svg, "<circle cx=\"([0-9.]+)\" cy=\"([0-9.]+)\"");
  const std::vector<double> end =
      Numbers(svg, "<rect x=\"([0-9.]+)\" y=\"([0-9.]+)\" width=\"12\"");
  const data& a = walk.front();
  const data& b = walk.back();
  const double scale = (start[1] - (end[1] + 6)) / (b.Latitude - a.Latitude);
  EXPECT_GT(scale, 0);
  int32_t min_lat = INT32_MAX, max_lat = INT32_MIN;
  for (const data& d : walk) {
    min_lat = std::min(min_lat, d.Latitude);
    max_lat = std::max(max_lat, d.Latitude);
  }
  const double mid = (min_lat + max_lat) / 2.0 * kRadiansPerUnit;
  EXPECT_NEAR(
      (end[0] + 6 - start[0]) / ((b.Longitude - a.Longitude) * std::cos(mid)),
      scale, scale * 2e-3);

  // The scale bar is as long as its label says.
  const std::vector<double> bar =
      Numbers(svg, "<path d=\"M([0-9.]+),[0-9.]+V[0-9.]+H([0-9.]+)V");
  const std::vector<double> label = Numbers(svg, ">([0-9]+) m</text>");
  EXPECT_NEAR((bar[1] - bar[0]) * kMetresPerUnit / scale, label[0],
              label[0] * 2e-3);

  // The track fills the map area inside the margins, touching two of them.
  double lo_x = 1e9, hi_x = -1e9, lo_y = 1e9, hi_y = -1e9;
  const std::regex path("<path stroke=\"#[0-9a-f]{6}\" d=\"([^\"]*)\"");
  const std::regex pair("([0-9.]+),([0-9.]+)");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), path);
       it != std::sregex_iterator(); ++it) {
    const std::string d = (*it)[1];
    for (auto p = std::sregex_iterator(d.begin(), d.end(), pair);
         p != std::sregex_iterator(); ++p) {
      lo_x = std::min(lo_x, std::stod((*p)[1]));
      hi_x = std::max(hi_x, std::stod((*p)[1]));
      lo_y = std::min(lo_y, std::stod((*p)[2]));
      hi_y = std::max(hi_y, std::stod((*p)[2]));
    }
  }
  EXPECT_GE(lo_x, kPictureMargin);
  EXPECT_LE(hi_x, kPictureWidth - kPictureMargin);
  EXPECT_GE(lo_y, kPictureMargin);
  EXPECT_LE(hi_y, kPictureHeight - kPictureMargin);
  EXPECT_TRUE(std::abs(hi_x - lo_x - (kPictureWidth - 2 * kPictureMargin)) < 0.2 ||
              std::abs(hi_y - lo_y - (kPictureHeight - 2 * kPictureMargin)) < 0.2);
}

// The page coordinates of the track's lines, in drawing order (which is the
// order of time).
std::vector<std::pair<double, double>> LinePoints(const std::string& svg) {
  std::vector<std::pair<double, double>> points;
  const std::regex path("<path stroke=\"#[0-9a-f]{6}\" d=\"([^\"]*)\"");
  const std::regex pair("(-?[0-9.]+),(-?[0-9.]+)");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), path);
       it != std::sregex_iterator(); ++it) {
    const std::string d = (*it)[1];
    for (auto p = std::sregex_iterator(d.begin(), d.end(), pair);
         p != std::sregex_iterator(); ++p) {
      points.emplace_back(std::stod((*p)[1]), std::stod((*p)[2]));
    }
  }
  return points;
}

// 40 points at latitude 10 degrees going east from 179.9000 past 180 to
// -179.7100 are drawn as the short way they took: eastwards in small steps,
// on a map as wide as the track, with a scale bar of the track's size.
TEST(TrackSvg, TrackAcross180DegreesIsDrawnWhereItIs) {
  std::vector<data> walk;
  double metres = 0;
  for (int32_t i = 0; i < 40; ++i) {
    const int32_t lon = 1799000 + 100 * i;
    walk.push_back(
        Rec(1500000000 + 30 * i, 0, 100000, lon > 1800000 ? lon - 3600000 : lon));
    if (i > 0) metres += GreatCircle(100000, lon - 100, 100000, lon);
  }
  ASSERT_EQ(walk.back().Longitude, -1797100);
  const Export e = RunExport("svg", walk);
  ASSERT_TRUE(e.status.ok());
  const std::string& svg = e.text;
  EXPECT_NE(svg.find(">40 points, " + DistanceText(metres) + "</text>"),
            std::string::npos);
  EXPECT_EQ(DistanceText(metres), "42.71 km");

  const std::vector<std::pair<double, double>> points = LinePoints(svg);
  ASSERT_GE(points.size(), 40u);
  constexpr double kMapWidth = kPictureWidth - 2 * kPictureMargin;
  for (size_t i = 1; i < points.size(); ++i) {
    const double step = points[i].first - points[i - 1].first;
    EXPECT_GE(step, 0) << "westwards at " << i;
    EXPECT_LE(step, kMapWidth / 39 * 1.01) << "a jump at " << i;
    EXPECT_NEAR(points[i].second, points[0].second, 0.05);
  }
  const double span = points.back().first - points.front().first;
  EXPECT_NEAR(span, kMapWidth, 0.2);

  // The map's pixels measure the track: its width is the track's length.
  const std::vector<double> start = Numbers(svg, "<circle cx=\"([0-9.]+)\"");
  const std::vector<double> end =
      Numbers(svg, "<rect x=\"([0-9.]+)\" y=\"[0-9.]+\" width=\"12\"");
  EXPECT_NEAR(start[0], points.front().first, 0.05);
  EXPECT_NEAR(end[0] + 6, points.back().first, 0.05);
  const std::vector<double> bar =
      Numbers(svg, "<path d=\"M([0-9.]+),[0-9.]+V[0-9.]+H([0-9.]+)V");
  const std::vector<double> label = Numbers(svg, ">([0-9]+) km</text>");
  ASSERT_EQ(label.size(), 1u);
  EXPECT_GE(label[0] * 1000, 1000);
  EXPECT_LE(label[0] * 1000, metres);
  EXPECT_NEAR((bar[1] - bar[0]) / span * metres, label[0] * 1000, label[0] * 10);
}

TEST(TrackSvg, EmptyTrack) {
  const Export e = RunExport("svg", {});
  ASSERT_TRUE(e.status.ok());
  EXPECT_NE(e.text.find(">No points</text>"), std::string::npos);
  EXPECT_NE(e.text.find(">0 points</text>"), std::string::npos);
  EXPECT_EQ(e.text.find("<path stroke="), std::string::npos);
  EXPECT_EQ(e.text.substr(e.text.size() - 7), "</svg>\n");
}

// Gaps across which the track did not move: no "+ 0 m across 2 gaps".
TEST(TrackSvg, NoDistanceAcrossGapsThatDidNotMove) {
  std::vector<data> still;
  for (uint32_t i = 0; i < 30; ++i) {
    still.push_back(Rec(1000000000 + 10 * i + (i >= 10 ? 600 : 0) + (i >= 20 ? 600 : 0), 0,
                        515000 + static_cast<int32_t>(std::min(i % 10, 9 - i % 10)), 1000));
  }
  const Export e = RunExport("svg", still);
  ASSERT_TRUE(e.status.ok());
  EXPECT_TRUE(std::regex_search(e.text, std::regex(">30 points, [0-9]+ m</text>")))
      << e.text.substr(e.text.size() - 1500);
  EXPECT_EQ(e.text.find("across"), std::string::npos);
}

// The picture's size is bounded by the picture even for points scattered as
// one-point segments, which the thinner has to sample. (A long wander is
// the whole-program test's, conv_track_test.cc.)
TEST(TrackSvg, SizeIsBoundedForScatteredPoints) {
  std::vector<data> scatter;
  std::mt19937 rng(5);
  std::uniform_int_distribution<int32_t> lat(-100000, 100000),
      lon(-100000, 100000);
  for (uint32_t i = 0; i < 1000000; ++i) {
    scatter.push_back(Rec(1000000000 + 600 * i, 0, lat(rng), lon(rng)));
  }
  const Export dots = RunExport("svg", scatter, 1 << 16);
  ASSERT_TRUE(dots.status.ok());
  EXPECT_LT(dots.text.size(), 4u << 20);
  // Each point its own segment, 10 minutes after the one before.
  EXPECT_TRUE(std::regex_search(
      dots.text, std::regex(">1,000,000 points, 0 m \\+ [0-9,]+\\.[0-9]{2} km across "
                            "999,999 gaps</text>")));
  // Still drawn from tens of thousands of them.
  size_t drawn = 0;
  for (size_t at = dots.text.find(" M"); at != std::string::npos;
       at = dots.text.find(" M", at + 1)) {
    ++drawn;
  }
  EXPECT_GT(drawn, 20000u);
}

}  // namespace
}  // namespace conv
