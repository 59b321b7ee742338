/*
 * Works out which part of the world lies under a track's picture and fetches the geography for it.
 * A box comes either from the track's extent (ViewBox) or from a finished picture frame
 * (FrameBox); ViewShapes() then asks the Geography for that box level by level, coarse to fine.
 * Latitudes and longitudes are in 1/10000 degree, so a full turn is 3600000.
 */
#include "track/draw/map_view.h"

#include <algorithm>
#include <cmath>

#include "track/geo.h"

namespace conv {

GeoBox ViewBox(const TrackPicture::Extent& e) {
  const int64_t height = static_cast<int64_t>(e.max_lat) - e.min_lat;
  const int64_t width = e.max_lon - e.min_lon;
  // A track 10000 units high and 4000 wide gets 10000 / 5 = 2000 on each side; a single point gets
  // kViewMinMargin.
  const int64_t margin = std::max<int64_t>(std::max(height, width) / 5, kViewMinMargin);
  // With its margin, then widened or heightened to the shapes of view that
  // may show it, on the ground (longitudes shrink by the cosine).
  const double mid = (static_cast<double>(e.min_lat) + e.max_lat) / 2;
  // The floor of 0.01 keeps the division by cos_mid below finite close to a pole.
  const double cos_mid = std::max(std::cos(mid * kRadiansPerUnit), 0.01);
  const double ground_w = static_cast<double>(width + 2 * margin) * cos_mid;
  const double ground_h = static_cast<double>(height + 2 * margin);
  // Both sides may grow: a ground box of 1000 by 1000 becomes 2200 wide and 1250 high, so 600 is
  // added left and right (before the cosine is undone) and 125 above and below.
  const double w = std::max(ground_w, kViewWidest * ground_h);    // a wide view
  const double h = std::max(ground_h, ground_w / kViewTallest);   // a tall one
  const int64_t grow_x = std::llround((w - ground_w) / cos_mid / 2);
  const int64_t grow_y = std::llround((h - ground_h) / 2);
  GeoBox box;
  box.south = static_cast<int32_t>(std::max<int64_t>(e.min_lat - margin - grow_y, -900000));
  box.north = static_cast<int32_t>(std::min<int64_t>(e.max_lat + margin + grow_y, 900000));
  box.west = e.min_lon - margin - grow_x;
  box.east = e.max_lon + margin + grow_x;
  if (box.east - box.west >= 3600000) {  // a turn is the whole world
    box.west = -1800000;
    box.east = 1800000;
  }
  return box;
}

GeoBox FrameBox(const Frame& f) {
  const double unit_x = f.lon_scale * f.scale;
  GeoBox box;
  // Pixel row y lies at latitude max_lat - (y - y0) / scale, so the top edge, y = 0, gives max_lat
  // + y0 / scale. The sides are rounded outward so that the box covers the whole map area.
  box.north = static_cast<int32_t>(
      std::min(900000.0, std::ceil(f.max_lat + f.y0 / f.scale)));
  box.south = static_cast<int32_t>(
      std::max(-900000.0, std::floor(f.max_lat - (kPictureHeight - f.y0) / f.scale)));
  if (unit_x > 0) {
    box.west = static_cast<int64_t>(std::floor(static_cast<double>(f.min_lon) - f.x0 / unit_x));
    box.east = static_cast<int64_t>(
        std::ceil(static_cast<double>(f.min_lon) + (kPictureWidth - f.x0) / unit_x));
  } else {  // a pole
    box.west = -1800000;
    box.east = 1800000;
  }
  if (box.east - box.west >= 3600000) {
    box.west = -1800000;
    box.east = 1800000;
  }
  return box;
}

Status ViewShapes(const Geography& geo, const GeoBox& box, bool finer,
                  std::vector<ViewLayers>* out) {
  out->clear();
  const GeoLevel first = GeoLevelFor(box);
  const double across = static_cast<double>(std::max<int64_t>(
      box.east - box.west, static_cast<int64_t>(box.north) - box.south));
  double tolerance = across / kViewPixels / 2;
  size_t points = 0;
  for (int level = static_cast<int>(first); level < kGeoLevels; ++level) {
    // The tolerance is whole units and at least 1, however often the loop has divided it.
    ViewLayers v{static_cast<GeoLevel>(level),
                 static_cast<int32_t>(std::max(1.0, std::floor(tolerance))), {}};
    Status s = geo.Shapes(box, v.level, v.tolerance, &v.layers);
    if (!s.ok()) return s;
    const size_t n = v.layers.land.points.size() + v.layers.coast.points.size() +
                     v.layers.borders.points.size();
    // The overview always; a finer level when the budget holds it.
    if (!out->empty() && points + n > kViewMaxPoints) break;
    // Only levels that are kept count towards the budget. The first is kept even when it alone
    // exceeds kViewMaxPoints, and the first finer level that does not fit ends the loop.
    points += n;
    out->push_back(std::move(v));
    if (!finer) break;
    tolerance /= kDetailStep;
  }
  return Status::OK();
}

Status NearPlace(const Geography& geo, int32_t lat, int64_t lon,
                 std::optional<Place>* out) {
  return geo.Nearest(lat, lon, kNearMetres, out);
}

}  // namespace conv
