// The picture of a track, as the SVG export and the HTML report draw it.
//
// The map area is kPictureWidth x kPictureHeight pixels with a margin of
// kPictureMargin. The map is an equirectangular projection scaled by the
// cosine of the middle latitude, north up, fitted to the map area less the
// margin and centred; a track smaller than 0.001 degree across is drawn at
// the scale of one that size. Longitudes are unwrapped first: the first
// point's is its own, and each next one is the one before plus the step the
// short way round (LonStep), so a track across 180 degrees is drawn as the
// short way it took, in one piece. A track whose unwrapped longitudes span
// more than 360 degrees (one that goes round the world, or jumps about it)
// would show places twice: its picture takes the longitudes as stored.
//
// Points are coloured by time in kPictureColours steps along a gradient
// from blue through teal and amber to red, from the earliest time to the
// latest.
//
// TrackPicture takes the points of a track one by one, in bounded memory:
// their count, the first and last, the extent, and the points to draw, thinned
// by a TrackThinner whose tolerance follows the extent every kAdjustEvery
// points (so that the same track always gives the same picture, however its
// points arrive) and ends at half a pixel. A picture with levels of detail
// (the report's map, which zooms) thins to half a pixel of its finest level,
// kDetailStep times finer a level from the coarsest, whose pixels are the
// frame's; each point kept then has the coarsest level that keeps it, the
// coarser levels thinning the finer ones: a level draws the points of it and
// of the coarser ones.

#ifndef CONV_TRACK_DRAW_PICTURE_H_
#define CONV_TRACK_DRAW_PICTURE_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "track/draw/thin.h"
#include "track/geo.h"
#include "track/point.h"

namespace conv {

constexpr int kPictureWidth = 1000;
constexpr int kPictureHeight = 800;  // the map area, margin included
constexpr int kPictureMargin = 40;
constexpr int kPictureColours = 64;
constexpr int kDetailStep = 4;

// The most pixels per 1/10000 degree: a track smaller than about 100 m
// across is drawn at this scale rather than blown up to the page.
constexpr double kPictureMaxScale = (kPictureWidth - 2 * kPictureMargin) / 10.0;

// The projection: page x = x0 + (lon_u - min_lon) * lon_scale * scale, and
// y = y0 + (max_lat - lat) * scale. A track without points has the frame of
// a single point at 0, 0.
struct Frame {
  double lon_scale = 1;  // the cosine of the middle latitude
  double scale = kPictureMaxScale;  // pixels per 1/10000 degree of latitude
  double x0 = kPictureWidth / 2.0, y0 = kPictureHeight / 2.0;
  int64_t min_lon = 0;  // unwrapped
  int32_t max_lat = 0;

  double X(int64_t lon_u) const {
    return x0 + static_cast<double>(lon_u - min_lon) * lon_scale * scale;
  }
  double Y(int32_t lat) const {
    return y0 + (max_lat - static_cast<double>(lat)) * scale;
  }
};

// The gradient's colour at f in [0, 1], "#rrggbb".
std::string GradientColour(double f);

// The colour of step c, "#rrggbb": the gradient in the middle of the step.
std::string StepColour(int c);

// The stops of the gradient, for a legend: where each lies and its colour.
struct GradientStop {
  double at;
  int r, g, b;
};
extern const GradientStop kGradient[4];

class TrackPicture {
 public:
  static constexpr uint64_t kAdjustEvery = 512;

  explicit TrackPicture(int levels = 1);

  // Takes the next n points of the track, their starts_segment settled.
  void Add(const TrackPoint* points, size_t n);

  // Gives the points kept after t0 the speed kmh10 (those of a leg that
  // ends at the last point given).
  void SetSpeedSince(int64_t t0, int32_t kmh10);

  // After the last point: fixes the frame and thins the points to draw to
  // half a pixel of it (of its finest level), and sets their levels.
  void Finish();

  int levels() const { return levels_; }
  // After Finish(): the tolerance of level k, in 1/10000 degree of
  // latitude.
  double Tolerance(int k) const;

  uint64_t count() const { return count_; }
  // The first and the last point in track order, and the longitude of the
  // last as the picture has it (the first one's is its own); with
  // count() > 0.
  const TrackPoint& first() const { return first_; }
  const TrackPoint& last() const { return last_; }
  int64_t last_lon_u() const { return RoundTheWorld() ? last_.lon : lon_u_; }
  // The earliest and the latest time; 0 without points.
  int64_t min_ms() const { return min_ms_; }
  int64_t max_ms() const { return max_ms_; }

  // The extent of the points, in latitude and in the longitude of the
  // picture (unwrapped, or as stored for a track round the world); with
  // count() > 0.
  struct Extent {
    int32_t min_lat, max_lat;
    int64_t min_lon, max_lon;
  };
  Extent extent() const {
    return RoundTheWorld() ? Extent{min_lat_, max_lat_, min_stored_lon_, max_stored_lon_}
                           : Extent{min_lat_, max_lat_, min_lon_, max_lon_};
  }

  // After Finish(): the projection, and the points to draw.
  const Frame& frame() const { return frame_; }
  const std::vector<ThinPoint>& points() const { return thinner_.points(); }
  std::vector<ThinPoint>& points() { return thinner_.points(); }

  // The colour step of time ms, from 0 at the earliest time to
  // kPictureColours - 1 at the latest.
  int StepOf(int64_t ms) const {
    const double span = static_cast<double>(max_ms_ - min_ms_) + 1;
    return std::min(kPictureColours - 1,
                    static_cast<int>(static_cast<double>(ms - min_ms_) *
                                     kPictureColours / span));
  }

 private:
  // Whether the unwrapped longitudes so far span more than a turn: then the
  // picture takes them as stored.
  bool RoundTheWorld() const { return max_lon_ - min_lon_ > kUnitsPerTurn; }
  // The frame of the extent so far.
  Frame FrameOf() const;
  void Adjust();
  void SetLevels();

  int levels_;
  double fine_;  // the finest level's pixels in the frame's
  TrackThinner thinner_;
  uint64_t count_ = 0;
  TrackPoint first_{}, last_{};
  int64_t lon_u_ = 0;
  int32_t min_lat_ = 0, max_lat_ = 0;
  int64_t min_lon_ = 0, max_lon_ = 0;
  int32_t min_stored_lon_ = 0, max_stored_lon_ = 0;  // as the records hold them
  int64_t min_ms_ = 0, max_ms_ = 0;
  Frame frame_;
};

}  // namespace conv

#endif  // CONV_TRACK_DRAW_PICTURE_H_
