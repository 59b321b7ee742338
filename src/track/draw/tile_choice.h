// The map tiles that the report's page holds from a file of tiles
// (mbtiles.h): those that its views of the track need, within a bound.
//
// The views: the map's frame of kFrameWidth x kFrameHeight pixels fitted
// to the track (at zoom F, a fraction, at most kFitMaxZoom, as the page
// fits it) and zoomed in from there. The zooms from floor(F) - 2 (a phone's
// narrower frame, a lower one) to ceil(F) cover the track and a quarter of
// its size each side, and a frame's size (at that zoom) about its middle;
// each deeper zoom that the file holds covers the track's corridor, the
// tiles that its lines cross and those next to them. Where a deeper tile is missing, the page
// draws the coarser one scaled. A file without a zoom within the frame's
// lends its deepest coarser one.
//
// Zooms are taken whole, coarsest first, while their tiles fit within the
// bound: the first zoom that does not fit, and every deeper one, is left
// out, so that the whole track always has the coarser streets. So is a
// zoom whose tiles would take more than kMaxTileLookups look-ups in all.
// A tile that is no PNG, JPEG or WebP, or larger than kMaxTileBytes, is
// left out alone, and counted.

#ifndef CONV_TRACK_DRAW_TILE_CHOICE_H_
#define CONV_TRACK_DRAW_TILE_CHOICE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "status.h"
#include "track/draw/mbtiles.h"
#include "track/draw/picture.h"

namespace conv {

// The bound of the tiles' bytes in the page (their base64 text and the
// data block's text about each).
constexpr uint64_t kTilesBoundBytes = 8 << 20;
constexpr uint64_t kMaxTileBytes = 1 << 20;
constexpr size_t kMaxTileLookups = 1 << 16;
constexpr int kFrameWidth = 1000, kFrameHeight = 800;
constexpr int kFitMaxZoom = 18;  // the page's first view comes no closer

// A tile's bytes in the page: its base64 text and kTilePageOverhead bytes
// of the data block's text about it.
constexpr uint64_t kTilePageOverhead = 32;
uint64_t TilePageBytes(uint64_t bytes);

struct ChosenTile {
  int z;
  uint32_t x, y;  // the row counted from the north
  TileType type;
  std::string bytes;
};

struct TileChoice {
  // Zoom by zoom from the coarsest, each by row and then by column.
  std::vector<ChosenTile> tiles;
  uint64_t page_bytes = 0;  // TilePageBytes() of them all
  // The zooms left out, from left_from to left_to, or -1; for the
  // look-ups rather than for the bound.
  int left_from = -1, left_to = -1;
  bool left_for_lookups = false;
  // Tiles left out alone.
  uint64_t not_images = 0, too_large = 0;
};

// The zoom at which the page's frame fits the track of extent e (the
// picture's, longitudes unwrapped), up to kFitMaxZoom.
double FrameZoom(const TrackPicture::Extent& e);

// Chooses from store the tiles for the picture's track (after Finish()),
// within bound bytes of the page. A store's error ends the choice.
Status ChooseTiles(TileStore& store, const TrackPicture& picture, uint64_t bound,
                   TileChoice* out);

}  // namespace conv

#endif  // CONV_TRACK_DRAW_TILE_CHOICE_H_
