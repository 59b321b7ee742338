// The geography under the picture of a track: the land, coasts, borders
// and places (geography.h) within the track's extent and a margin, at the
// detail that a view of it needs, for the SVG picture and the HTML report.
//
// The box is the extent with a margin of a fifth of its size each side (at
// least kViewMinMargin), widened or heightened so that any view of a shape
// from kViewTallest to kViewWidest (width over height, on the ground)
// fitted to it shows what lies around the track, not only beside it. Its overview is at the level that GeoLevelFor() gives, with a
// tolerance of half a pixel of kViewPixels across the box; for the report,
// which zooms, the finer levels follow, each with a quarter of the
// tolerance before, as long as all of them hold at most kViewMaxPoints
// points.

#ifndef CONV_TRACK_DRAW_MAP_VIEW_H_
#define CONV_TRACK_DRAW_MAP_VIEW_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "status.h"
#include "track/draw/geography.h"
#include "track/draw/picture.h"

namespace conv {

constexpr int32_t kViewMinMargin = 500;  // 1/10000 degree
constexpr double kViewTallest = 0.8;
constexpr double kViewWidest = 2.2;
constexpr double kViewPixels = 1000;
constexpr size_t kViewMaxPoints = 150000;

// The box of a track's extent and its margin, within the poles.
GeoBox ViewBox(const TrackPicture::Extent& e);

struct ViewLayers {
  GeoLevel level;
  int32_t tolerance;  // 1/10000 degree
  GeoLayers layers;
};

// The map area of a picture's frame (kPictureWidth x kPictureHeight) as a
// box, in the picture's longitudes; the whole turn from -180 degrees at a
// pole or when it spans a turn.
GeoBox FrameBox(const Frame& f);

// The layers of box: the overview, and with finer, the finer levels
// within the budget; coarsest first.
Status ViewShapes(const Geography& geo, const GeoBox& box, bool finer,
                  std::vector<ViewLayers>* out);

// How a position is named: the place that best names it within
// kNearMetres, if any.
constexpr double kNearMetres = 25000;
Status NearPlace(const Geography& geo, int32_t lat, int64_t lon, std::optional<Place>* out);

}  // namespace conv

#endif  // CONV_TRACK_DRAW_MAP_VIEW_H_
