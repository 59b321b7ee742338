#include "track/picture.h"

#include <cmath>
#include <cstdio>
#include <iterator>

namespace conv {

namespace {

constexpr double kMapLeft = kPictureMargin;
constexpr double kMapTop = kPictureMargin;
constexpr double kMapWidth = kPictureWidth - 2 * kPictureMargin;
constexpr double kMapHeight = kPictureHeight - 2 * kPictureMargin;

// The most that the thinner's tolerance may grow to, in pixels of the extent
// seen so far; past it, the thinner samples.
constexpr double kMaxTolerance = 2;

}  // namespace

const GradientStop kGradient[4] = {
    {0.0, 0x2b, 0x3c, 0xc8},   // blue
    {0.35, 0x00, 0x9c, 0xa8},  // teal
    {0.65, 0xe8, 0xa0, 0x00},  // amber
    {1.0, 0xd0, 0x10, 0x20},   // red
};

std::string GradientColour(double f) {
  const GradientStop* a = kGradient;
  while (a + 2 != std::end(kGradient) && f > a[1].at) ++a;
  const GradientStop* b = a + 1;
  const double t = std::clamp((f - a->at) / (b->at - a->at), 0.0, 1.0);
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x",
                static_cast<int>(std::lround(a->r + (b->r - a->r) * t)),
                static_cast<int>(std::lround(a->g + (b->g - a->g) * t)),
                static_cast<int>(std::lround(a->b + (b->b - a->b) * t)));
  return text;
}

std::string StepColour(int c) { return GradientColour((c + 0.5) / kPictureColours); }

Frame TrackPicture::FrameOf() const {
  Frame f;
  const double mid = (static_cast<double>(min_lat_) + max_lat_) / 2;
  f.lon_scale = std::max(std::cos(mid * kRadiansPerUnit), 0.0);
  const double w = static_cast<double>(max_lon_ - min_lon_) * f.lon_scale;
  const double h = static_cast<double>(max_lat_) - min_lat_;
  f.scale = kPictureMaxScale;
  if (w > 0) f.scale = std::min(f.scale, kMapWidth / w);
  if (h > 0) f.scale = std::min(f.scale, kMapHeight / h);
  f.x0 = kMapLeft + (kMapWidth - w * f.scale) / 2;
  f.y0 = kMapTop + (kMapHeight - h * f.scale) / 2;
  f.min_lon = min_lon_;
  f.max_lat = max_lat_;
  return f;
}

void TrackPicture::Adjust() {
  // The final pixel is no smaller than a pixel of the extent so far.
  const Frame f = FrameOf();
  thinner_.Adjust(f.lon_scale, 0.25 / f.scale, kMaxTolerance / f.scale);
}

void TrackPicture::Finish() {
  frame_ = FrameOf();
  thinner_.Rethin(frame_.lon_scale, 0.5 / frame_.scale, kMaxTolerance / frame_.scale);
}

}  // namespace conv
