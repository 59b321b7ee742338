#include "track/svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "track/geo.h"
#include "track/export.h"
#include "track/thin.h"

namespace conv {

int64_t RoundScaleLength(double metres) {
  int64_t best = 1;
  for (int64_t power = 1; power <= INT64_MAX / 50; power *= 10) {
    for (int64_t step : {1, 2, 5}) {
      if (static_cast<double>(step * power) <= metres) best = step * power;
    }
    if (static_cast<double>(power) > metres) break;
  }
  return best;
}

std::string DistanceText(double metres) {
  char text[64];
  if (metres < 999.5) {
    std::snprintf(text, sizeof text, "%.0f m", metres);
  } else {
    std::snprintf(text, sizeof text, "%.2f km", metres / 1000);
  }
  return text;
}

std::string ScaleText(int64_t metres) {
  if (metres < 1000) return std::to_string(metres) + " m";
  return std::to_string(metres / 1000) + " km";
}

namespace {

constexpr double kMapLeft = kSvgMargin;
constexpr double kMapTop = kSvgMargin;
constexpr double kMapWidth = kSvgWidth - 2 * kSvgMargin;
constexpr double kMapHeight = kSvgMapHeight - 2 * kSvgMargin;

// The most pixels per 1/10000 degree: a track smaller than about 100 m
// across is drawn at this scale rather than blown up to the page.
constexpr double kMaxScale = kMapWidth / 10;

// The most that the thinner's tolerance may grow to, in pixels of the extent
// seen so far; past it, the thinner samples.
constexpr double kMaxTolerance = 2;

// Colour steps along time, and the gradient they sample.
constexpr int kColours = kSvgColours;
struct Stop {
  double at;
  int r, g, b;
};
constexpr Stop kGradient[] = {
    {0.0, 0x2b, 0x3c, 0xc8},   // blue
    {0.35, 0x00, 0x9c, 0xa8},  // teal
    {0.65, 0xe8, 0xa0, 0x00},  // amber
    {1.0, 0xd0, 0x10, 0x20},   // red
};

// The colour at f in [0, 1] along the gradient.
std::string Colour(double f) {
  const Stop* a = kGradient;
  while (a + 2 != std::end(kGradient) && f > a[1].at) ++a;
  const Stop* b = a + 1;
  const double t = std::clamp((f - a->at) / (b->at - a->at), 0.0, 1.0);
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x",
                static_cast<int>(std::lround(a->r + (b->r - a->r) * t)),
                static_cast<int>(std::lround(a->g + (b->g - a->g) * t)),
                static_cast<int>(std::lround(a->b + (b->b - a->b) * t)));
  return text;
}

// The colour of step c.
std::string StepColour(int c) { return Colour((c + 0.5) / kColours); }

// A page coordinate in tenths of a pixel, with one decimal: "123.4".
char* PutTenths(char* out, int64_t tenths) {
  if (tenths < 0) {
    *out++ = '-';
    tenths = -tenths;
  }
  char digits[24];
  char* d = digits + sizeof digits;
  *--d = static_cast<char>('0' + tenths % 10);
  *--d = '.';
  tenths /= 10;
  do {
    *--d = static_cast<char>('0' + tenths % 10);
    tenths /= 10;
  } while (tenths != 0);
  const size_t n = static_cast<size_t>(digits + sizeof digits - d);
  std::memcpy(out, d, n);
  return out + n;
}

std::string Number(double v) {
  char text[32];
  return std::string(text, PutTenths(text, std::llround(v * 10)));
}

class SvgWriter : public TrackWriter {
 public:
  SvgWriter(const TrackOptions& o, BlockWriter* output)
      : TrackWriter(o, output, /*measure=*/true),
        out_([this](std::string_view piece) {
          picture_.Append(piece);
          return Status::OK();
        }) {}

 private:
  Status Points(const TrackBatch& b, TextBuffer* /*text*/) override {
    const TrackPoint* points = b.points.data();
    size_t n = b.points.size();
    if (count_ == 0 && n > 0) {
      first_ = points[0];
      min_lat_ = max_lat_ = first_.lat;
      min_lon_ = max_lon_ = first_.lon;
      min_ms_ = max_ms_ = first_.ms;
    }
    // The thinner's tolerance follows the extent every kAdjustEvery points
    // of the track, however the points come in, so that the same track
    // always gives the same picture.
    while (n > 0) {
      const size_t take =
          std::min<size_t>(n, kAdjustEvery - count_ % kAdjustEvery);
      for (const TrackPoint* t = points; t != points + take; ++t) {
        min_lat_ = std::min(min_lat_, t->lat);
        max_lat_ = std::max(max_lat_, t->lat);
        min_lon_ = std::min(min_lon_, t->lon);
        max_lon_ = std::max(max_lon_, t->lon);
        min_ms_ = std::min(min_ms_, t->ms);
        max_ms_ = std::max(max_ms_, t->ms);
        thinner_.Add(*t);
      }
      count_ += take;
      last_ = points[take - 1];
      if (count_ % kAdjustEvery == 0) {
        // The final pixel is no smaller than a pixel of the extent so far.
        const Frame f = FrameOf();
        thinner_.Adjust(f.lon_scale, 0.25 / f.scale, kMaxTolerance / f.scale);
      }
      points += take;
      n -= take;
    }
    return Status::OK();
  }

  static constexpr uint64_t kAdjustEvery = 512;

  // The projection: x = (lon - min_lon) * lon_scale * scale + x0, and
  // y = (max_lat - lat) * scale + y0.
  struct Frame {
    double lon_scale;
    double scale;  // pixels per 1/10000 degree of latitude
    double x0, y0;
    double X(int32_t lon, int32_t min_lon) const {
      return x0 + (static_cast<double>(lon) - min_lon) * lon_scale * scale;
    }
    double Y(int32_t lat, int32_t max_lat) const {
      return y0 + (max_lat - static_cast<double>(lat)) * scale;
    }
  };

  Frame FrameOf() const {
    Frame f;
    const double mid = (static_cast<double>(min_lat_) + max_lat_) / 2;
    f.lon_scale = std::max(std::cos(mid * kRadiansPerUnit), 0.0);
    const double w = (static_cast<double>(max_lon_) - min_lon_) * f.lon_scale;
    const double h = static_cast<double>(max_lat_) - min_lat_;
    f.scale = kMaxScale;
    if (w > 0) f.scale = std::min(f.scale, kMapWidth / w);
    if (h > 0) f.scale = std::min(f.scale, kMapHeight / h);
    f.x0 = kMapLeft + (kMapWidth - w * f.scale) / 2;
    f.y0 = kMapTop + (kMapHeight - h * f.scale) / 2;
    return f;
  }

  double X(const Frame& f, int32_t lon) const { return f.X(lon, min_lon_); }
  double Y(const Frame& f, int32_t lat) const { return f.Y(lat, max_lat_); }

  int ColourOf(int64_t ms) const {
    const double span = static_cast<double>(max_ms_ - min_ms_) + 1;
    return std::min(
        kColours - 1,
        static_cast<int>(static_cast<double>(ms - min_ms_) * kColours / span));
  }

  Status End(const DumpSummary& /*dump*/) override {
    out_.Append(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" +
        std::to_string(kSvgWidth) + "\" height=\"" +
        std::to_string(kSvgHeight) + "\" viewBox=\"0 0 " +
        std::to_string(kSvgWidth) + " " + std::to_string(kSvgHeight) +
        "\" font-family=\"sans-serif\" font-size=\"14\">\n"
        "<title>conv-track</title>\n"
        "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n"
        "<rect x=\"0.5\" y=\"0.5\" width=\"" +
        std::to_string(kSvgWidth - 1) + "\" height=\"" +
        std::to_string(kSvgMapHeight - 1) +
        "\" fill=\"#f4f4f0\" stroke=\"#c8c8c0\"/>\n");
    if (count_ == 0) {
      out_.Append(
          "<text x=\"" + std::to_string(kSvgWidth / 2) + "\" y=\"" +
          std::to_string(kSvgMapHeight / 2) +
          "\" text-anchor=\"middle\" fill=\"#606060\">No points</text>\n"
          "<text x=\"" +
          std::to_string(kSvgMargin) + "\" y=\"" +
          std::to_string(kSvgMapHeight + 30) +
          "\">0 points</text>\n"
          "</svg>\n");
      return Show();
    }
    const Frame f = FrameOf();
    thinner_.Rethin(f.lon_scale, 0.5 / f.scale, kMaxTolerance / f.scale);
    WriteLines(f);
    WriteMarkers(f);
    WriteScaleBar(f);
    WriteCaption();
    out_.Append("</svg>\n");
    return Show();
  }

  // Hands the whole picture to the output at once: all the memory that
  // making it takes is taken before its first byte goes out.
  Status Show() {
    (void)out_.Flush();  // its sink cannot fail
    output_->Put(&picture_);
    return Status::OK();
  }

  // One path per colour step, drawn in order of time: each run of
  // successive edges of the step is a subpath, and a line of a single point
  // is a dot (a subpath of zero length with round caps).
  void WriteLines(const Frame& f) {
    out_.Append(
        "<g fill=\"none\" stroke-width=\"2.5\" stroke-linecap=\"round\" "
        "stroke-linejoin=\"round\">\n");
    const std::vector<ThinPoint>& pts = thinner_.points();
    const size_t n = pts.size();
    std::vector<uint8_t> steps(n);
    std::vector<int64_t> xs(n), ys(n);  // tenths of a pixel
    for (size_t i = 0; i < n; ++i) {
      steps[i] = static_cast<uint8_t>(ColourOf(pts[i].ms));
      xs[i] = std::llround(X(f, pts[i].lon) * 10);
      ys[i] = std::llround(Y(f, pts[i].lat) * 10);
    }
    for (int c = 0; c < kColours; ++c) {
      char* p = out_.cursor();
      bool opened = false;
      size_t end = SIZE_MAX;  // the last point of the open subpath
      auto put = [&](size_t i, char lead) {
        if (!opened) {
          p = Put(p, "<path stroke=\"");
          const std::string colour = StepColour(c);
          std::memcpy(p, colour.data(), 7);
          p = Put(p + 7, "\" d=\"");
          opened = true;
        } else if (lead == 'M' || xs[i] != xs[end] || ys[i] != ys[end]) {
          *p++ = ' ';
        } else {
          return;  // the same pixel again
        }
        if (lead == 'M') *p++ = 'M';
        p = PutTenths(p, xs[i]);
        *p++ = ',';
        p = PutTenths(p, ys[i]);
        end = i;
      };
      for (size_t i = 0; i < n; ++i) {
        if (steps[i] != c) continue;
        if (p >= out_.limit()) p = out_.Drain(p);
        if (pts[i].starts_line) {
          if (i + 1 == n || pts[i + 1].starts_line) {
            put(i, 'M');
            end = SIZE_MAX;
            *p++ = ' ';
            p = PutTenths(p, xs[i]);
            *p++ = ',';
            p = PutTenths(p, ys[i]);
          }
          continue;
        }
        if (end != i - 1) put(i - 1, 'M');
        put(i, 'L');
        end = i;
      }
      if (opened) p = Put(p, "\"/>\n");
      out_.Commit(p);
    }
    out_.Append("</g>\n");
  }

  void WriteMarkers(const Frame& f) {
    out_.Append("<circle cx=\"" + Number(X(f, first_.lon)) + "\" cy=\"" +
                Number(Y(f, first_.lat)) + "\" r=\"7\" fill=\"" +
                StepColour(ColourOf(first_.ms)) +
                "\" stroke=\"#000000\" "
                "stroke-width=\"2\"><title>start</title></circle>\n");
    out_.Append(
        "<rect x=\"" + Number(X(f, last_.lon) - 6) + "\" y=\"" +
        Number(Y(f, last_.lat) - 6) + "\" width=\"12\" height=\"12\" fill=\"" +
        StepColour(ColourOf(last_.ms)) +
        "\" stroke=\"#000000\" stroke-width=\"2\"><title>end</title></rect>\n");
  }

  void WriteScaleBar(const Frame& f) {
    const double metres_per_pixel = kMetresPerUnit / f.scale;
    const int64_t metres = RoundScaleLength(150 * metres_per_pixel);
    const double length = static_cast<double>(metres) / metres_per_pixel;
    const double x = kSvgMargin, y = kSvgMapHeight - 16;
    const std::string x1 = Number(x), x2 = Number(x + length), yb = Number(y);
    out_.Append(
        "<g stroke=\"#202020\" stroke-width=\"2\" fill=\"none\">"
        "<path d=\"M" +
        x1 + "," + Number(y - 6) + "V" + yb + "H" + x2 + "V" + Number(y - 6) +
        "\"/></g>\n");
    out_.Append("<text x=\"" + Number(x + length / 2) + "\" y=\"" +
                Number(y - 9) + "\" text-anchor=\"middle\" fill=\"#202020\">" +
                ScaleText(metres) + "</text>\n");
    // North is up.
    const std::string nx = Number(kSvgWidth - kSvgMargin / 2.0);
    out_.Append("<path d=\"M" + nx +
                ",12 l-6,16 h12 z\" fill=\"#202020\"/>"
                "<text x=\"" +
                nx +
                "\" y=\"44\" text-anchor=\"middle\" "
                "fill=\"#202020\">N</text>\n");
  }

  void WriteCaption() {
    char first[kPointTextRoom], last[kPointTextRoom];
    PointText text;
    const std::string from(first, text.Utc(first_, first));
    const std::string to(last, text.Utc(last_, last));
    const int y1 = kSvgMapHeight + 27, y2 = kSvgMapHeight + 51;
    const std::string m = std::to_string(kSvgMargin);
    out_.Append("<text x=\"" + m + "\" y=\"" + std::to_string(y1) + "\">" +
                from + " to " + to + "</text>\n");
    out_.Append("<text x=\"" + m + "\" y=\"" + std::to_string(y2) + "\">" +
                std::to_string(count_) +
                (count_ == 1 ? " point, " : " points, ") +
                DistanceText(metres()) + "</text>\n");
    // The colour legend: earliest to latest.
    std::string stops;
    for (const Stop& s : kGradient) {
      stops += "<stop offset=\"" + std::to_string(s.at) + "\" stop-color=\"" +
               Colour(s.at) + "\"/>";
    }
    const int lx = kSvgWidth - kSvgMargin - 260;
    out_.Append("<defs><linearGradient id=\"time\">" + stops +
                "</linearGradient></defs>\n"
                "<text x=\"" +
                std::to_string(lx - 8) + "\" y=\"" + std::to_string(y1) +
                "\" text-anchor=\"end\">earliest</text>"
                "<rect x=\"" +
                std::to_string(lx) + "\" y=\"" + std::to_string(y1 - 12) +
                "\" width=\"180\" height=\"14\" fill=\"url(#time)\"/>"
                "<text x=\"" +
                std::to_string(lx + 188) + "\" y=\"" + std::to_string(y1) +
                "\">latest</text>\n");
  }

  TextBuffer picture_;
  ExportBuffer out_;  // to picture_
  TrackThinner thinner_;
  uint64_t count_ = 0;
  TrackPoint first_{}, last_{};
  int32_t min_lat_ = 0, max_lat_ = 0, min_lon_ = 0, max_lon_ = 0;
  int64_t min_ms_ = 0, max_ms_ = 0;
};

}  // namespace

std::unique_ptr<FormatWriter> MakeSvgWriter(const TrackOptions& o, BlockWriter* output) {
  return std::make_unique<SvgWriter>(o, output);
}

}  // namespace conv
