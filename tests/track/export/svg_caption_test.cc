// The SVG picture's caption: distances, the places at the ends, and the
// caption of a picture without points. (svg_test.cc checks the caption of
// whole pictures.)

#include "track/export/svg_caption.h"

#include <optional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace conv {
namespace {

TEST(SvgCaption, DistanceTexts) {
  const std::pair<double, const char*> distances[] = {
      {0, "0 m"},         {849.6, "850 m"},       {999.4, "999 m"},
      {999.5, "1.00 km"}, {12943.05, "12.94 km"}, {999994.9, "999.99 km"},
      {999995, "1,000.00 km"}, {4959840, "4,959.84 km"}, {40075017, "40,075.02 km"},
      {1e12, "1,000,000,000.00 km"},
  };
  for (const auto& [metres, text] : distances) EXPECT_EQ(DistanceText(metres), text);
  // The last count is the largest uint64_t, 20 digits in seven groups.
  const std::pair<uint64_t, const char*> counts[] = {
      {0, "0"}, {999, "999"}, {1000, "1,000"}, {514800, "514,800"},
      {18446744073709551615u, "18,446,744,073,709,551,615"}};
  for (const auto& [n, text] : counts) EXPECT_EQ(CountText(n), text);
}

TEST(SvgCaption, NearTexts) {
  const Place wien{"Wien", {'A', 'T'}, PlaceKind::kCapital, 1691468, 482085, 163721};
  const Place linz{"Linz", {'A', 'T'}, PlaceKind::kSeat, 204846, 483064, 142861};
  // Differs from wien in kind and position but has the same name and country, so NearText names
  // the place once instead of writing "From" and "to".
  const Place wien2{"Wien", {'A', 'T'}, PlaceKind::kSection, 0, 482000, 163700};
  const std::optional<Place> none;
  EXPECT_EQ(NearText(wien, linz), "From near Wien, AT to near Linz, AT");
  EXPECT_EQ(NearText(wien, wien2), "Near Wien, AT");
  EXPECT_EQ(NearText(wien, none), "From near Wien, AT");
  EXPECT_EQ(NearText(none, linz), "To near Linz, AT");
  EXPECT_EQ(NearText(none, none), "");
}

// Without points: the count, the glitches and the window, nothing else.
TEST(SvgCaption, NoPoints) {
  TrackPicture picture;
  TrackDistance distance;
  struct Case {
    uint64_t glitches;
    int64_t from_ms, to_ms;
    const char* want;
  };
  // INT64_MIN and INT64_MAX leave their side of the window open, and an open side gets no text.
  // The start belongs to the window ("on"), the end does not ("before").
  const Case cases[] = {
      {0, INT64_MIN, INT64_MAX, "<text x=\"40\" y=\"827\">0 points</text>\n"},
      {1, INT64_MIN, INT64_MAX,
       "<text x=\"40\" y=\"827\">0 points, 1 glitch left out</text>\n"},
      {6, 1500069540120, INT64_MAX,
       "<text x=\"40\" y=\"827\">0 points, 6 glitches left out</text>\n"
       "<text x=\"40\" y=\"899\">Records from 2017-07-14T21:59:00.120Z on</text>\n"},
      {0, INT64_MIN, 1500069540000,
       "<text x=\"40\" y=\"827\">0 points</text>\n"
       "<text x=\"40\" y=\"899\">Records before 2017-07-14T21:59:00.000Z</text>\n"},
  };
  for (const Case& c : cases) {
    // Each case needs a fresh buffer, since it keeps all that is written. The two-line captions
    // outgrow its 64 bytes.
    ExportBuffer out(64);
    WriteSvgCaption({picture, distance, c.glitches, "", c.from_ms, c.to_ms}, &out);
    EXPECT_EQ(out.held(), c.want) << c.glitches << " " << c.from_ms << " " << c.to_ms;
  }
}

}  // namespace
}  // namespace conv
