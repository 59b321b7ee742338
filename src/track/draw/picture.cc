/*
 * Collects the points of a track into a thinned line and works out the frame that fits it into the
 * picture. Add() takes points in batches, follows the extent and passes each point to the thinner,
 * whose tolerance Adjust() loosens as the extent grows. Finish() then fixes the frame, thins once
 * more to it and gives each kept point a level of detail. Tolerance() and the levels rest on that
 * frame, so they mean something only after Finish().
 */
#include "track/draw/picture.h"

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
  // Stops at the last pair at the latest, so that b is a valid stop. For f = 0.5, a is teal and b
  // is amber, t is 0.15 / 0.3 = 0.5, and the result is "#749e54".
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

// Adding 0.5 takes the colour at the middle of step c, so the first and last steps are not the
// gradient's extreme ends.
std::string StepColour(int c) { return GradientColour((c + 0.5) / kPictureColours); }

Frame TrackPicture::FrameOf() const {
  Frame f;
  const double mid = (static_cast<double>(min_lat_) + max_lat_) / 2;
  f.lon_scale = std::max(std::cos(mid * kRadiansPerUnit), 0.0);
  const bool stored = RoundTheWorld();
  const int64_t min_lon = stored ? min_stored_lon_ : min_lon_;
  const int64_t max_lon = stored ? max_stored_lon_ : max_lon_;
  const double w = static_cast<double>(max_lon - min_lon) * f.lon_scale;
  const double h = static_cast<double>(max_lat_) - min_lat_;
  // Starting from the largest scale gives a track of a single point a frame too, as a width or
  // height of 0 is not divided by.
  f.scale = kPictureMaxScale;
  if (w > 0) f.scale = std::min(f.scale, kMapWidth / w);
  if (h > 0) f.scale = std::min(f.scale, kMapHeight / h);
  // The side that does not fill the map area is centred: half of the room left goes before it.
  f.x0 = kMapLeft + (kMapWidth - w * f.scale) / 2;
  f.y0 = kMapTop + (kMapHeight - h * f.scale) / 2;
  f.min_lon = min_lon;
  f.max_lat = max_lat_;
  return f;
}

// fine_ is computed from levels_, so the class has to declare levels_ first. It is how much finer
// the last level is than level 0; with one level it is 1.
TrackPicture::TrackPicture(int levels)
    : levels_(std::max(levels, 1)), fine_(std::pow(kDetailStep, levels_ - 1)) {}

double TrackPicture::Tolerance(int k) const {
  // Half a pixel at level 0, in units of latitude, and smaller by a factor of kDetailStep for each
  // level.
  return 0.5 / frame_.scale / std::pow(kDetailStep, k);
}

void TrackPicture::SetSpeedSince(int64_t t0, int32_t kmh10) {
  std::vector<ThinPoint>& kept = thinner_.points();
  // Walks back from the newest kept point and stops at the first one not later than t0, so points
  // before that one are not looked at.
  for (auto p = kept.rbegin(); p != kept.rend() && p->ms > t0; ++p) p->kmh10 = kmh10;
}

void TrackPicture::Add(const TrackPoint* points, size_t n) {
  if (n == 0) return;
  if (count_ == 0) {
    first_ = last_ = points[0];
    lon_u_ = min_lon_ = max_lon_ = points[0].lon;
    min_stored_lon_ = max_stored_lon_ = points[0].lon;
    min_lat_ = max_lat_ = points[0].lat;
    min_ms_ = max_ms_ = points[0].ms;
  }
  // The extent in locals, which the thinner's calls do not touch.
  int64_t lon_u = lon_u_, min_lon = min_lon_, max_lon = max_lon_;
  int64_t min_ms = min_ms_, max_ms = max_ms_;
  int32_t min_lat = min_lat_, max_lat = max_lat_, lon = last_.lon;
  int32_t min_stored_lon = min_stored_lon_, max_stored_lon = max_stored_lon_;
  while (n > 0) {
    // Up to the next multiple of kAdjustEvery points, where the thinner
    // follows the extent.
    const size_t take = static_cast<size_t>(
        std::min<uint64_t>(n, kAdjustEvery - count_ % kAdjustEvery));
    for (const TrackPoint* p = points; p != points + take; ++p) {
      // lon_u adds up the steps between points, while lon keeps the stored value. The very first
      // step goes from a point to itself, as last_ was set to it above.
      lon_u += LonStep(lon, p->lon);
      lon = p->lon;
      min_lat = std::min(min_lat, p->lat);
      max_lat = std::max(max_lat, p->lat);
      min_lon = std::min(min_lon, lon_u);
      max_lon = std::max(max_lon, lon_u);
      min_stored_lon = std::min(min_stored_lon, lon);
      max_stored_lon = std::max(max_stored_lon, lon);
      min_ms = std::min(min_ms, p->ms);
      max_ms = std::max(max_ms, p->ms);
      thinner_.Add(*p, lon_u);
    }
    count_ += take;
    lon_u_ = lon_u;
    min_lon_ = min_lon;
    max_lon_ = max_lon;
    min_ms_ = min_ms;
    max_ms_ = max_ms;
    min_lat_ = min_lat;
    max_lat_ = max_lat;
    min_stored_lon_ = min_stored_lon;
    max_stored_lon_ = max_stored_lon;
    // The members are written back first because Adjust() reads them through FrameOf(). Counting
    // over all calls puts the adjustments at the same points, however the caller splits the track.
    if (count_ % kAdjustEvery == 0) Adjust();
    points += take;
    n -= take;
  }
  // points now lies just past the batch; the early return for n == 0 ensures that there is a point
  // before it.
  last_ = points[-1];
}

void TrackPicture::Adjust() {
  // The final pixel is no smaller than a pixel of the extent so far.
  const Frame f = FrameOf();
  // Starts at a quarter of a pixel of the finest level, half of what Finish() uses, so the last
  // thinning still has points to choose from.
  thinner_.Adjust(f.lon_scale, 0.25 / f.scale / fine_, kMaxTolerance / f.scale / fine_);
}

void TrackPicture::Finish() {
  // The longitudes are switched before the frame is applied, so that the frame and the thinned
  // points use the same kind. SetLevels() comes last, as it needs both the frame and the final
  // points.
  if (RoundTheWorld()) thinner_.UseStoredLongitudes();
  frame_ = FrameOf();
  thinner_.Rethin(frame_.lon_scale, 0.5 / frame_.scale / fine_,
                  kMaxTolerance / frame_.scale / fine_);
  SetLevels();
}

void TrackPicture::SetLevels() {
  std::vector<ThinPoint>& kept = thinner_.points();
  // Each point starts at the finest level, and the passes below move some to coarser ones. With a
  // single level no pass runs and all stay at 0.
  for (ThinPoint& p : kept) p.level = static_cast<uint8_t>(levels_ - 1);
  // Level k thins the points of level k + 1 and coarser to its tolerance.
  for (int k = levels_ - 2; k >= 0; --k) {
    const double tol = Tolerance(k);
    const ThinPoint* last = nullptr;
    for (ThinPoint& p : kept) {
      // With three levels, k = 1 picks from all points and k = 0 only from those picked before, so
      // each coarser level is a subset of the finer one.
      if (p.level > k + 1) continue;
      if (last != nullptr &&
          std::abs(static_cast<double>(p.lat) - last->lat) <= tol &&
          std::abs(static_cast<double>(p.lon_u - last->lon_u)) * frame_.lon_scale <= tol) {
        continue;
      }
      p.level = static_cast<uint8_t>(k);
      // Distances are measured from the last point picked, not the last one seen, so small steps
      // add up until a point is picked. The first point is picked at each level.
      last = &p;
    }
  }
}

}  // namespace conv
