// Where the names of places go on the picture: the grid of cells taken,
// and the names placed beside their dots, clear of the track and of each
// other.

#include "track/draw/label_grid.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace conv {
namespace {

TEST(LabelGrid, CellsTakenAndFree) {
  LabelGrid grid;
  EXPECT_TRUE(grid.Free(0, 0, kPictureWidth - 1, kPictureHeight - 1));
  // Outside the map area is never free.
  EXPECT_FALSE(grid.Free(-1, 10, 20, 20));
  EXPECT_FALSE(grid.Free(10, 10, kPictureWidth, 20));
  EXPECT_FALSE(grid.Free(10, 10, 20, kPictureHeight));
  grid.Take(100, 100, 101, 101);  // the cell from 96 to 103
  EXPECT_FALSE(grid.Free(103, 103, 110, 110));
  EXPECT_FALSE(grid.Free(90, 90, 96, 96));
  EXPECT_TRUE(grid.Free(104, 96, 110, 103));
  EXPECT_TRUE(grid.Free(90, 90, 95.9, 95.9));
  // A box across the map area's edge takes the cells within; one wholly
  // beyond it takes none.
  grid.Take(-50, -50, 3, 3);
  EXPECT_FALSE(grid.Free(0, 0, 1, 1));
  grid.Take(kPictureWidth - 3, 500, kPictureWidth + 50, 500);
  EXPECT_FALSE(grid.Free(kPictureWidth - 2, 500, kPictureWidth - 1, 500));
  grid.Take(kPictureWidth + 5, 600, kPictureWidth + 50, 600);
  EXPECT_TRUE(grid.Free(kPictureWidth - 8, 600, kPictureWidth - 1, 600));
}

// A frame of 1 pixel per 1/10000 degree from 0, 0 at the top left.
Frame Pixels() {
  Frame f;
  f.lon_scale = 1;
  f.scale = 1;
  f.x0 = 0;
  f.y0 = 0;
  f.min_lon = 0;
  f.max_lat = 0;
  return f;
}

Place At(const char* name, double x, double y, uint32_t population) {
  return Place{name, {'A', 'T'}, PlaceKind::kPlace, population,
               -static_cast<int32_t>(y), static_cast<int64_t>(x)};
}

TEST(LabelGrid, NamesBesideTheirDotsClearOfTrackAndEachOther) {
  const Frame f = Pixels();
  // A track along y = 400 from x = 300 to 700.
  std::vector<ThinPoint> track;
  for (int x = 300; x <= 700; x += 10) {
    ThinPoint p{};
    p.lon = p.lon_u = x;
    p.lat = -400;
    track.push_back(p);
  }
  const std::vector<Place> places = {
      At("Big", 500, 200, 2000000),     // right of its dot, font 15
      At("OnTrack", 500, 402, 500000),  // its dot on the track: left out
      At("Edge", 990, 300, 150000),     // no room to the right: left of it
      At("Near", 505, 200, 1000),       // its dot on Big's name: left out
      At("Small", 100, 600, 1000),      // font 11
      At("Extra", 100, 100, 1000),      // past the most named
  };
  const std::vector<PlaceLabel> labels = PlaceLabels(f, track, places, 3);
  ASSERT_EQ(labels.size(), 3u);
  EXPECT_EQ(labels[0].place->name, "Big");
  EXPECT_EQ(labels[0].size, 15);
  EXPECT_DOUBLE_EQ(labels[0].x0, 505);
  EXPECT_EQ(labels[1].place->name, "Edge");
  EXPECT_EQ(labels[1].size, 13);
  EXPECT_DOUBLE_EQ(labels[1].x0, 990 - 5 - 0.6 * 13 * 4);
  EXPECT_EQ(labels[2].place->name, "Small");
  EXPECT_EQ(labels[2].size, 11);
  EXPECT_DOUBLE_EQ(labels[2].x, 100);
  EXPECT_DOUBLE_EQ(labels[2].y, 600);
  // A name is as wide as its characters, not its bytes: "Köln" fits where
  // five characters do not.
  const std::vector<Place> cramped = {At("Blocker", 100 + 5 + 0.6 * 11 * 4 + 9, 500, 1000),
                                      At("K\xc3\xb6ln", 100, 500, 1000)};
  const std::vector<PlaceLabel> two = PlaceLabels(f, {}, cramped, 5);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_DOUBLE_EQ(two[1].x0, 105);
  // The scale bar's corner and the north arrow's take their cells.
  EXPECT_TRUE(PlaceLabels(f, {}, {At("Scale", 50, kPictureHeight - 20, 1000),
                                  At("North", kPictureWidth - 20, 20, 1000)},
                          5)
                  .empty());
}

}  // namespace
}  // namespace conv
