// The map tiles that the report holds from a file of them: the zooms of
// the frame cover the box around the track, the deeper zooms its
// corridor; zooms are taken whole, coarsest first, within the bound; tiles
// that are no images or too large are left out alone.

#include "track/draw/tile_choice.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

namespace conv {
namespace {

// A store with a tile of size bytes at every place of its zooms, with the
// bytes of a PNG; others may be put in.
class FakeStore : public TileStore {
 public:
  FakeStore(uint32_t zooms, size_t size) : zooms_(zooms), size_(size) {}
  uint32_t zooms() const override { return zooms_; }
  Status Find(int z, uint32_t x, uint32_t y, uint64_t max_bytes, StoredTile* out) override {
    ++lookups;
    *out = StoredTile();
    if (!(zooms_ >> z & 1)) return Status::OK();
    auto it = special.find({z, x, y});
    std::string bytes = it != special.end()
                            ? it->second
                            : std::string("\x89PNG\r\n\x1a\n", 8) + std::string(size_ - 8, 'p');
    if (bytes.empty()) return Status::OK();
    out->found = true;
    out->size = bytes.size();
    if (bytes.size() <= max_bytes) out->bytes = bytes;
    return Status::OK();
  }
  std::map<std::tuple<int, uint32_t, uint32_t>, std::string> special;
  size_t lookups = 0;

 private:
  uint32_t zooms_;
  size_t size_;
};

// A walk of 1.5 km east and then 1.1 km north in Vienna, a point every 7
// to 11 m.
TrackPicture Walk() {
  TrackPicture p(4);
  std::vector<TrackPoint> pts;
  for (int i = 0; i <= 300; ++i) {
    TrackPoint t{};
    t.ms = 1720000000000 + i * 10000;
    t.lat = 482000 + std::max(i - 200, 0);
    t.lon = 163600 + std::min(i, 200);
    t.starts_segment = i == 0;
    t.record = static_cast<uint64_t>(i);
    pts.push_back(t);
  }
  p.Add(pts.data(), pts.size());
  p.Finish();
  return p;
}

uint32_t Zooms(int from, int to) {
  uint32_t z = 0;
  for (int k = from; k <= to; ++k) z |= 1u << k;
  return z;
}

std::map<int, size_t> PerZoom(const TileChoice& c) {
  std::map<int, size_t> n;
  for (const ChosenTile& t : c.tiles) ++n[t.z];
  return n;
}

TEST(TileChoice, FrameZoom) {
  // 1000 x 800 less the margins: a track 920 pixels across at zoom 0 fits
  // at zoom 0; one 920 / 2^15 at zoom 15.
  const double unit = 3600000.0 / 256;  // 1/10000 degree in a pixel at zoom 0
  EXPECT_NEAR(FrameZoom({0, 0, 0, static_cast<int64_t>(920 * unit)}), 0, 1e-6);
  EXPECT_NEAR(FrameZoom({0, 0, 0, std::llround(920 * unit / 32768)}), 15, 0.01);
  // A point, or a tiny track: no closer than the page's first view.
  EXPECT_EQ(FrameZoom({10, 10, 20, 20}), kFitMaxZoom);
}

// Every zoom of a city's file fits: the frame's zooms over the box, the
// deeper ones along the track, ordered zoom by zoom, row by row.
TEST(TileChoice, AllZoomsWithinTheBound) {
  const TrackPicture walk = Walk();
  const double frame = FrameZoom(walk.extent());
  ASSERT_GT(frame, 15);
  ASSERT_LT(frame, 16);
  FakeStore store(Zooms(10, 19), 1000);
  TileChoice c;
  ASSERT_TRUE(ChooseTiles(store, walk, kTilesBoundBytes, &c).ok());
  EXPECT_EQ(c.left_from, -1);
  const std::map<int, size_t> n = PerZoom(c);
  EXPECT_EQ(n.begin()->first, 13);  // floor(frame) - 2
  EXPECT_EQ(n.rbegin()->first, 19);
  EXPECT_EQ(n.size(), 7u);
  // Up to 16, a frame about the track's middle; from 17 on, the
  // corridor's: those of two lines and beside them, no box.
  auto has = [&](int z, uint32_t x, uint32_t y) {
    return std::any_of(c.tiles.begin(), c.tiles.end(), [&](const ChosenTile& t) {
      return t.z == z && t.x == x && t.y == y;
    });
  };
  const TrackPicture::Extent e = walk.extent();
  const double mx = 0.5 + (e.min_lon + e.max_lon) / 2.0 / 3600000;
  const double phi = (e.min_lat + e.max_lat) / 2.0 / 10000 * M_PI / 180;
  const double my = 0.5 - std::log(std::tan(M_PI / 4 + phi / 2)) / (2 * M_PI);
  for (int z = 13; z <= 16; ++z) {
    const double px = mx * 256 * std::ldexp(1.0, z), py = my * 256 * std::ldexp(1.0, z);
    for (double x = px - 500; x <= px + 500; x += 100) {
      for (double y = py - 400; y <= py + 400; y += 100) {
        EXPECT_TRUE(has(z, static_cast<uint32_t>(x / 256), static_cast<uint32_t>(y / 256)))
            << z << ": " << x << ", " << y;
      }
    }
  }
  EXPECT_LT(n.at(17), 2 * n.at(16));
  EXPECT_LT(n.at(19), 3 * n.at(18));
  uint64_t bytes = 0;
  for (size_t i = 0; i < c.tiles.size(); ++i) {
    bytes += TilePageBytes(c.tiles[i].bytes.size());
    EXPECT_EQ(c.tiles[i].type, TileType::kPng);
    if (i > 0) {
      const ChosenTile &a = c.tiles[i - 1], &b = c.tiles[i];
      EXPECT_LT(std::tuple(a.z, a.y, a.x), std::tuple(b.z, b.y, b.x));
    }
  }
  EXPECT_EQ(bytes, c.page_bytes);
  // Every point's tile is there at every zoom.
  for (const ThinPoint& p : walk.points()) {
    for (int z = 13; z <= 19; ++z) {
      const double n2 = std::ldexp(1.0, z);
      const double phi = p.lat / 10000.0 * M_PI / 180;
      const auto x = static_cast<uint32_t>((0.5 + p.lon_u / 3600000.0) * n2);
      const auto y = static_cast<uint32_t>(
          (0.5 - std::log(std::tan(M_PI / 4 + phi / 2)) / (2 * M_PI)) * n2);
      bool found = false;
      for (const ChosenTile& t : c.tiles) found = found || (t.z == z && t.x == x && t.y == y);
      ASSERT_TRUE(found) << z << "/" << x << "/" << y;
    }
  }
}

// At the bound, the deepest zooms go whole; the coarser ones stay whole.
TEST(TileChoice, CoarseZoomsFirstAtTheBound) {
  const TrackPicture walk = Walk();
  FakeStore store(Zooms(10, 19), 30000);
  TileChoice all;
  ASSERT_TRUE(ChooseTiles(store, walk, UINT64_MAX, &all).ok());
  const std::map<int, size_t> n = PerZoom(all);
  uint64_t up_to_17 = 0;
  for (const ChosenTile& t : all.tiles) {
    if (t.z <= 17) up_to_17 += TilePageBytes(t.bytes.size());
  }
  TileChoice c;
  ASSERT_TRUE(ChooseTiles(store, walk, up_to_17 + 1000, &c).ok());
  EXPECT_EQ(c.page_bytes, up_to_17);
  EXPECT_EQ(c.left_from, 18);
  EXPECT_EQ(c.left_to, 19);
  EXPECT_FALSE(c.left_for_lookups);
  const std::map<int, size_t> m = PerZoom(c);
  EXPECT_EQ(m.rbegin()->first, 17);
  for (auto [z, count] : m) EXPECT_EQ(count, n.at(z)) << z;
  // Too small for even the first zoom: nothing.
  ASSERT_TRUE(ChooseTiles(store, walk, 1000, &c).ok());
  EXPECT_TRUE(c.tiles.empty());
  EXPECT_EQ(c.left_from, 13);
}

// A file of coarse zooms only lends its deepest; one of deep zooms only
// gives its corridor; missing tiles, tiles that are no images and tiles
// too large are left out alone.
TEST(TileChoice, WhatTheFileHas) {
  const TrackPicture walk = Walk();
  TileChoice c;
  FakeStore coarse(Zooms(0, 11), 1000);
  ASSERT_TRUE(ChooseTiles(coarse, walk, kTilesBoundBytes, &c).ok());
  ASSERT_FALSE(c.tiles.empty());
  EXPECT_EQ(PerZoom(c).begin()->first, 11);
  EXPECT_EQ(PerZoom(c).size(), 1u);

  FakeStore deep(Zooms(17, 17), 1000);
  ASSERT_TRUE(ChooseTiles(deep, walk, kTilesBoundBytes, &c).ok());
  const size_t corridor = c.tiles.size();
  EXPECT_GT(corridor, 0u);
  const ChosenTile a = c.tiles[0], b = c.tiles[1], d = c.tiles[2];
  deep.special[{17, a.x, a.y}] = "";  // none
  deep.special[{17, b.x, b.y}] = "GIF89a and more";
  deep.special[{17, d.x, d.y}] = std::string("\xff\xd8\xff", 3) + std::string(kMaxTileBytes, 'j');
  ASSERT_TRUE(ChooseTiles(deep, walk, kTilesBoundBytes, &c).ok());
  EXPECT_EQ(c.tiles.size(), corridor - 3);
  EXPECT_EQ(c.not_images, 1u);
  EXPECT_EQ(c.too_large, 1u);
  EXPECT_EQ(c.left_from, -1);

  FakeStore elsewhere(0, 1000);
  ASSERT_TRUE(ChooseTiles(elsewhere, walk, kTilesBoundBytes, &c).ok());
  EXPECT_TRUE(c.tiles.empty());
  EXPECT_EQ(c.left_from, -1);
}

// A track across the continent at zoom 24's corridor would take too many
// look-ups: that zoom is left out before any of them.
TEST(TileChoice, TooManyLookups) {
  TrackPicture p(4);
  std::vector<TrackPoint> pts;
  for (int i = 0; i <= 1000; ++i) {
    TrackPoint t{};
    t.ms = 1720000000000 + i * 60000;
    t.lat = 480000 + i * 100;
    t.lon = 100000 + i * 200;
    t.starts_segment = i == 0;
    pts.push_back(t);
  }
  p.Add(pts.data(), pts.size());
  p.Finish();
  FakeStore store(Zooms(20, 24), 100);
  TileChoice c;
  ASSERT_TRUE(ChooseTiles(store, p, UINT64_MAX, &c).ok());
  EXPECT_EQ(c.left_from, 20);
  EXPECT_EQ(c.left_to, 24);
  EXPECT_TRUE(c.left_for_lookups);
  EXPECT_EQ(store.lookups, 0u);
}

}  // namespace
}  // namespace conv
