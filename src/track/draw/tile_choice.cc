#include "track/draw/tile_choice.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "track/geo.h"

namespace conv {

namespace {

// Web Mercator's latitudes end where the map is square.
constexpr double kMaxMercatorLat = 85.0511287798;

// A position on the map at zoom 0, from 0 to 1 across the world (x beyond
// it for a longitude beyond 180 degrees), y from the north.
double MercatorX(int64_t lon_u) {
  return 0.5 + static_cast<double>(lon_u) / static_cast<double>(kUnitsPerTurn);
}
double MercatorY(int32_t lat) {
  const double deg = std::clamp(lat / 10000.0, -kMaxMercatorLat, kMaxMercatorLat);
  const double phi = deg * 3.14159265358979323846 / 180;
  return 0.5 - std::log(std::tan(3.14159265358979323846 / 4 + phi / 2)) /
                   (2 * 3.14159265358979323846);
}

// A tile's place in a set: zoom, row, column, so that a set orders them
// as TileChoice does.
uint64_t Key(uint32_t x, uint32_t y) { return (uint64_t{y} << 32) | x; }

// The tile column of f (tiles at this zoom from 0), wrapped round the world.
uint32_t Column(double f, uint32_t n) {
  const double c = std::floor(f);
  const double wrapped = c - std::floor(c / n) * n;
  return static_cast<uint32_t>(std::clamp(wrapped, 0.0, n - 1.0));
}
uint32_t Row(double f, uint32_t n) {
  return static_cast<uint32_t>(std::clamp(std::floor(f), 0.0, n - 1.0));
}

// The part of the map at zoom 0 that tiles cover at the frame's zooms
// (MercatorX and MercatorY's units).
struct MapBox {
  double x0, x1, y0, y1;
};

// The tiles at zoom z that cover box; false when there would be more than
// most.
bool BoxTiles(const MapBox& box, int z, size_t most, std::set<uint64_t>* out) {
  const uint32_t n = uint32_t{1} << z;
  const double x0 = std::floor(box.x0 * n), x1 = std::floor(box.x1 * n);
  const uint32_t y0 = Row(box.y0 * n, n), y1 = Row(box.y1 * n, n);
  const double columns = std::min<double>(x1 - x0 + 1, n);
  if (columns * (y1 - y0 + 1) > static_cast<double>(most)) return false;
  for (uint32_t y = y0; y <= y1; ++y) {
    for (double x = x0; x < x0 + columns; ++x) out->insert(Key(Column(x, n), y));
  }
  return true;
}

// The tiles at zoom z that the picture's lines cross, and those next to
// them; false when there would be more than most.
bool CorridorTiles(const std::vector<ThinPoint>& pts, int z, size_t most,
                   std::set<uint64_t>* out) {
  const uint32_t n = uint32_t{1} << z;
  auto add = [&](double fx, double fy) {
    for (int dy = -1; dy <= 1; ++dy) {
      const double y = std::floor(fy) + dy;
      if (y < 0 || y >= n) continue;
      for (int dx = -1; dx <= 1; ++dx) out->insert(Key(Column(fx + dx, n), Row(y, n)));
    }
    return out->size() <= most;
  };
  double px = 0, py = 0;
  for (size_t i = 0; i < pts.size(); ++i) {
    const double fx = MercatorX(pts[i].lon_u) * n, fy = MercatorY(pts[i].lat) * n;
    if (i == 0 || pts[i].starts_line) {
      if (!add(fx, fy)) return false;
    } else {
      // Along the step, half a tile at a time.
      const double steps = std::ceil(std::max(std::abs(fx - px), std::abs(fy - py)) * 2);
      for (double k = 1; k <= steps; ++k) {
        if (!add(px + (fx - px) * k / steps, py + (fy - py) * k / steps)) return false;
      }
    }
    px = fx;
    py = fy;
  }
  return true;
}

}  // namespace

uint64_t TilePageBytes(uint64_t bytes) { return (bytes + 2) / 3 * 4 + kTilePageOverhead; }

double FrameZoom(const TrackPicture::Extent& e) {
  const double w = (MercatorX(e.max_lon) - MercatorX(e.min_lon)) * 256;
  const double h = (MercatorY(e.min_lat) - MercatorY(e.max_lat)) * 256;
  double z = kFitMaxZoom;
  if (w > 0) z = std::min(z, std::log2((kFrameWidth - 2 * kPictureMargin) / w));
  if (h > 0) z = std::min(z, std::log2((kFrameHeight - 2 * kPictureMargin) / h));
  return std::max(z, 0.0);
}

Status ChooseTiles(TileStore& store, const TrackPicture& picture, uint64_t bound,
                   TileChoice* out) {
  *out = TileChoice();
  if (picture.count() == 0) return Status::OK();
  const TrackPicture::Extent e = picture.extent();
  const double frame = FrameZoom(e);
  // At a zoom of the frame's: the track and a quarter of its size each
  // side, and a frame's size about its middle.
  const double x0 = MercatorX(e.min_lon), x1 = MercatorX(e.max_lon);
  const double y0 = MercatorY(e.max_lat), y1 = MercatorY(e.min_lat);
  auto box_at = [&](int z) {
    const double world = 256 * std::exp2(z);
    const double hw = std::max(0.75 * (x1 - x0), kFrameWidth / world / 2);
    const double hh = std::max(0.75 * (y1 - y0), kFrameHeight / world / 2);
    const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    return MapBox{cx - hw, cx + hw, cy - hh, cy + hh};
  };
  const int lo = std::max(0, static_cast<int>(std::floor(frame)) - 2);
  const int hi = static_cast<int>(std::ceil(frame));
  // The zooms to take: those of the file from lo on; and, when it has none
  // up to hi, its deepest below lo, for the frame.
  const uint32_t zooms = store.zooms();
  std::vector<int> take;
  for (int z = 0; z <= kMaxTileZoom; ++z) {
    if ((zooms >> z & 1) && z >= lo) take.push_back(z);
  }
  if (take.empty() || take.front() > hi) {
    for (int z = lo - 1; z >= 0; --z) {
      if (zooms >> z & 1) {
        take.insert(take.begin(), z);
        break;
      }
    }
  }
  size_t lookups = kMaxTileLookups;
  for (size_t k = 0; k < take.size(); ++k) {
    const int z = take[k];
    std::set<uint64_t> wanted;
    const bool few = z <= hi ? BoxTiles(box_at(z), z, lookups, &wanted)
                             : CorridorTiles(picture.points(), z, lookups, &wanted);
    bool fits = few;
    std::vector<ChosenTile> level;
    uint64_t bytes = 0;
    uint64_t not_images = 0, too_large = 0;
    for (auto it = wanted.begin(); fits && it != wanted.end(); ++it) {
      const uint32_t x = static_cast<uint32_t>(*it), y = static_cast<uint32_t>(*it >> 32);
      StoredTile t;
      if (Status s = store.Find(z, x, y, kMaxTileBytes, &t); !s.ok()) return s;
      if (!t.found) continue;
      if (t.size > kMaxTileBytes) {
        ++too_large;
        continue;
      }
      const TileType type = TileTypeOf(t.bytes);
      if (type == TileType::kNone) {
        ++not_images;
        continue;
      }
      bytes += TilePageBytes(t.bytes.size());
      fits = out->page_bytes + bytes <= bound;
      level.push_back({z, x, y, type, std::move(t.bytes)});
    }
    if (!fits) {
      out->left_from = z;
      out->left_to = take.back();
      out->left_for_lookups = !few;
      break;
    }
    lookups -= wanted.size();
    out->page_bytes += bytes;
    out->not_images += not_images;
    out->too_large += too_large;
    for (ChosenTile& t : level) out->tiles.push_back(std::move(t));
  }
  return Status::OK();
}

}  // namespace conv
