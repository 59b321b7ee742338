#include "track/export/svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "track/analysis/distance.h"
#include "track/draw/geography.h"
#include "track/draw/map_view.h"
#include "track/draw/thin.h"
#include "track/export/export.h"
#include "track/geo.h"
#include "track/instant.h"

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

std::string CountText(uint64_t n) {
  const std::string digits = std::to_string(n);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

std::string DistanceText(double metres) {
  char text[64];
  if (metres < 999.5) {
    std::snprintf(text, sizeof text, "%.0f m", metres);
    return text;
  }
  std::snprintf(text, sizeof text, "%.2f", metres / 1000);
  const std::string km = text;
  const size_t dot = km.find('.');
  return CountText(std::stoull(km.substr(0, dot))) + km.substr(dot) + " km";
}

std::string ScaleText(int64_t metres) {
  if (metres < 1000) return std::to_string(metres) + " m";
  return std::to_string(metres / 1000) + " km";
}

namespace {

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

// The colours of the sea and of the land, under a track.
constexpr char kSea[] = "#dbe8f0";
constexpr char kLand[] = "#f4f2ea";
// The most places named.
constexpr size_t kSvgPlaces = 24;

// s as XML text: &, < and > escaped (s is UTF-8 without control
// characters).
std::string XmlText(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else {
      out += c;
    }
  }
  return out;
}

// "Near Wien, AT", "From near Wien, AT to near Linz, AT", "To near Linz,
// AT": where a track began and ended, as far as places name them.
std::string NearText(const std::optional<Place>& start, const std::optional<Place>& end) {
  auto name = [](const Place& p) {
    return std::string(p.name) + ", " + std::string(p.country, 2);
  };
  if (start && end) {
    if (name(*start) == name(*end)) return "Near " + name(*start);
    return "From near " + name(*start) + " to near " + name(*end);
  }
  if (start) return "From near " + name(*start);
  if (end) return "To near " + name(*end);
  return "";
}

// The characters of UTF-8 text.
size_t Utf8Count(std::string_view s) {
  size_t n = 0;
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

class SvgWriter : public PictureExport {
 public:
  SvgWriter(const TrackOptions& o, BlockWriter* output)
      : PictureExport(o, output), out_(kTrackPiece) {}

 private:
  Status Points(const TrackBatch& b) override {
    picture_.Add(b.points.data(), b.points.size());
    distance_.Add(b.points.data(), b.points.size());
    return Status::OK();
  }

  Status End(const DumpSummary& /*dump*/) override {
    if (picture_.count() > 0) {
      picture_.Finish();
      LoadGeography(picture_.frame());
    }
    const bool geography = !view_.empty();
    out_.Append(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" +
        std::to_string(kPictureWidth) + "\" height=\"" +
        std::to_string(kSvgHeight) + "\" viewBox=\"0 0 " +
        std::to_string(kPictureWidth) + " " + std::to_string(kSvgHeight) +
        "\" font-family=\"sans-serif\" font-size=\"14\">\n"
        "<title>conv-track</title>\n");
    if (geography) {
      out_.Append("<desc>Map data: " +
                  XmlText(options_.geography->sources().credit) + "</desc>\n");
    }
    out_.Append(
        "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n"
        "<rect x=\"0.5\" y=\"0.5\" width=\"" +
        std::to_string(kPictureWidth - 1) + "\" height=\"" +
        std::to_string(kPictureHeight - 1) + "\" fill=\"" +
        (geography ? kSea : "#f4f4f0") + "\" stroke=\"#c8c8c0\"/>\n");
    if (picture_.count() == 0) {
      out_.Append(
          "<text x=\"" + std::to_string(kPictureWidth / 2) + "\" y=\"" +
          std::to_string(kPictureHeight / 2) +
          "\" text-anchor=\"middle\" fill=\"#606060\">No points</text>\n"
          "<text x=\"" +
          std::to_string(kPictureMargin) + "\" y=\"" +
          std::to_string(kPictureHeight + 27) + "\">0 points" + Glitches() +
          "</text>\n");
      WriteWindow();
      out_.Append("</svg>\n");
      return Show();
    }
    const Frame& f = picture_.frame();
    if (geography) WriteGeography(f);
    WriteLines(f);
    WriteMarkers(f);
    if (geography) WritePlaces(f);
    WriteScaleBar(f);
    WriteCaption();
    out_.Append("</svg>\n");
    return Show();
  }

  // The land, coasts, borders and places within the map area, when there
  // is geography; a damaged file is reported and drawn without.
  void LoadGeography(const Frame& f) {
    if (options_.geography == nullptr) return;
    // The map area's corners in the picture's longitudes and latitudes.
    const double unit_x = f.lon_scale * f.scale;
    GeoBox box;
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
    Status s = ViewShapes(*options_.geography, box, /*finer=*/false, &view_);
    if (s.ok()) s = options_.geography->Places(box, kSvgPlaces * 4, &places_);
    std::optional<Place> start, end;
    if (s.ok()) {
      s = NearPlace(*options_.geography, picture_.first().lat, picture_.first().lon, &start);
    }
    if (s.ok()) {
      s = NearPlace(*options_.geography, picture_.last().lat, picture_.last().lon, &end);
    }
    if (!s.ok()) {
      view_.clear();
      places_.clear();
      if (options_.geography_failure != nullptr) *options_.geography_failure = s;
      return;
    }
    near_ = NearText(start, end);
  }

  // Land filled (its rings by the even-odd rule), then coasts and borders.
  void WriteGeography(const Frame& f) {
    const GeoLayers& g = view_.front().layers;
    auto path = [&](const GeoShapes& shapes, bool rings, const std::string& attributes) {
      if (shapes.size() == 0) return;
      out_.Append("<path " + attributes + " d=\"");
      char* p = out_.cursor();
      for (size_t i = 0; i < shapes.size(); ++i) {
        const std::span<const GeoPoint> shape = shapes[i];
        for (size_t k = 0; k < shape.size(); ++k) {
          if (p >= out_.limit()) p = out_.Drain(p);
          *p++ = k == 0 ? 'M' : 'L';
          p = PutTenths(p, std::llround(f.X(shape[k].lon) * 10));
          *p++ = ',';
          p = PutTenths(p, std::llround(f.Y(shape[k].lat) * 10));
        }
        if (rings) *p++ = 'Z';
      }
      out_.Commit(p);
      out_.Append("\"/>\n");
    };
    path(g.land, true, "fill=\"" + std::string(kLand) + "\" fill-rule=\"evenodd\"");
    path(g.coast, false, "fill=\"none\" stroke=\"#8fb0c8\" stroke-width=\"0.8\"");
    path(g.borders, false,
         "fill=\"none\" stroke=\"#9c8a8a\" stroke-width=\"0.8\" "
         "stroke-dasharray=\"4 3\"");
  }

  // The largest places, each a dot and its name, where the name overlaps
  // neither another nor the track.
  void WritePlaces(const Frame& f) {
    // The pixels that the track covers, in cells of kCell pixels.
    constexpr int kCell = 8;
    constexpr int kCols = kPictureWidth / kCell, kRows = kPictureHeight / kCell;
    std::vector<bool> taken(kCols * kRows, false);
    auto mark = [&](double x0, double y0, double x1, double y1) {
      for (int r = std::max(0, static_cast<int>(y0) / kCell);
           r <= std::min(kRows - 1, static_cast<int>(y1) / kCell); ++r) {
        for (int c = std::max(0, static_cast<int>(x0) / kCell);
             c <= std::min(kCols - 1, static_cast<int>(x1) / kCell); ++c) {
          taken[r * kCols + c] = true;
        }
      }
    };
    auto free = [&](double x0, double y0, double x1, double y1) {
      if (x0 < 0 || y0 < 0 || x1 >= kPictureWidth || y1 >= kPictureHeight) return false;
      for (int r = static_cast<int>(y0) / kCell; r <= static_cast<int>(y1) / kCell; ++r) {
        for (int c = static_cast<int>(x0) / kCell; c <= static_cast<int>(x1) / kCell; ++c) {
          if (taken[r * kCols + c]) return false;
        }
      }
      return true;
    };
    for (const ThinPoint& p : picture_.points()) {
      const double x = f.X(p.lon_u), y = f.Y(p.lat);
      mark(x - 3, y - 3, x + 3, y + 3);
    }
    // The scale bar, the arrow and the marks.
    mark(0, kPictureHeight - 40, 260, kPictureHeight);
    mark(kPictureWidth - 40, 0, kPictureWidth, 50);
    size_t shown = 0;
    for (const Place& place : places_) {
      if (shown == kSvgPlaces) break;
      const double x = f.X(place.lon), y = f.Y(place.lat);
      const int size = place.population >= 1000000 ? 15 : place.population >= 100000 ? 13 : 11;
      // About 0.6 of the font size a character, for the sans-serif faces.
      const double width = 0.6 * size * static_cast<double>(Utf8Count(place.name));
      if (!free(x - 3, y - 3, x + 3, y + 3)) continue;
      // The name to the right of the dot, or else to its left.
      double x0 = x + 5;
      const double y0 = y - size * 0.5, y1 = y + size * 0.5;
      if (!free(x0, y0, x0 + width, y1)) {
        x0 = x - 5 - width;
        if (!free(x0, y0, x0 + width, y1)) continue;
      }
      mark(std::min(x - 3, x0), y0, std::max(x + 3, x0 + width), y1);
      out_.Append("<circle cx=\"" + Number(x) + "\" cy=\"" + Number(y) +
                  "\" r=\"2.5\" fill=\"#505050\"/><text x=\"" + Number(x0) + "\" y=\"" +
                  Number(y + size * 0.35) + "\" font-size=\"" + std::to_string(size) +
                  "\" fill=\"#404040\">" + XmlText(place.name) + "</text>\n");
      ++shown;
    }
    out_.Append("<text x=\"" + std::to_string(kPictureWidth - 6) + "\" y=\"" +
                std::to_string(kPictureHeight - 6) +
                "\" text-anchor=\"end\" font-size=\"10\" fill=\"#707070\">"
                "Natural Earth, GeoNames (CC BY 4.0)</text>\n");
  }

  // Hands the whole picture to the output at once: all the memory that
  // making it takes is taken before its first byte goes out.
  Status Show() {
    output_->Put(out_.data(), out_.held().size());
    return Status::OK();
  }

  // One path per colour step, drawn in order of time: each run of
  // successive edges of the step is a subpath, and a line of a single point
  // is a dot (a subpath of zero length with round caps).
  void WriteLines(const Frame& f) {
    out_.Append(
        "<g fill=\"none\" stroke-width=\"2.5\" stroke-linecap=\"round\" "
        "stroke-linejoin=\"round\">\n");
    const std::vector<ThinPoint>& pts = picture_.points();
    const size_t n = pts.size();
    std::vector<uint8_t> steps(n);
    std::vector<int64_t> xs(n), ys(n);  // tenths of a pixel
    for (size_t i = 0; i < n; ++i) {
      steps[i] = static_cast<uint8_t>(picture_.StepOf(pts[i].ms));
      xs[i] = std::llround(f.X(pts[i].lon_u) * 10);
      ys[i] = std::llround(f.Y(pts[i].lat) * 10);
    }
    for (int c = 0; c < kPictureColours; ++c) {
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
    const TrackPoint& first = picture_.first();
    const TrackPoint& last = picture_.last();
    out_.Append("<circle cx=\"" + Number(f.X(first.lon)) + "\" cy=\"" +
                Number(f.Y(first.lat)) + "\" r=\"7\" fill=\"" +
                StepColour(picture_.StepOf(first.ms)) +
                "\" stroke=\"#000000\" "
                "stroke-width=\"2\"><title>start</title></circle>\n");
    out_.Append(
        "<rect x=\"" + Number(f.X(picture_.last_lon_u()) - 6) + "\" y=\"" +
        Number(f.Y(last.lat) - 6) + "\" width=\"12\" height=\"12\" fill=\"" +
        StepColour(picture_.StepOf(last.ms)) +
        "\" stroke=\"#000000\" stroke-width=\"2\"><title>end</title></rect>\n");
  }

  void WriteScaleBar(const Frame& f) {
    const double metres_per_pixel = kMetresPerUnit / f.scale;
    const int64_t metres = RoundScaleLength(150 * metres_per_pixel);
    const double length = static_cast<double>(metres) / metres_per_pixel;
    const double x = kPictureMargin, y = kPictureHeight - 16;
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
    const std::string nx = Number(kPictureWidth - kPictureMargin / 2.0);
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
    const std::string from(first, text.Utc(picture_.first(), first));
    const std::string to(last, text.Utc(picture_.last(), last));
    const int y1 = kPictureHeight + 27, y2 = kPictureHeight + 51;
    const std::string m = std::to_string(kPictureMargin);
    out_.Append("<text x=\"" + m + "\" y=\"" + std::to_string(y1) + "\">" +
                from + " to " + to + "</text>\n");
    std::string figures = CountText(picture_.count()) +
                          (picture_.count() == 1 ? " point, " : " points, ") +
                          DistanceText(distance_.metres());
    // Not "+ 0 m across 2 gaps".
    if (distance_.gaps() > 0 && distance_.gap_metres() >= 0.5) {
      figures += " + " + DistanceText(distance_.gap_metres()) + " across " +
                 CountText(distance_.gaps()) +
                 (distance_.gaps() == 1 ? " gap" : " gaps");
    }
    out_.Append("<text x=\"" + m + "\" y=\"" + std::to_string(y2) + "\">" +
                figures + Glitches() + "</text>\n");
    if (!near_.empty()) {
      out_.Append("<text x=\"" + m + "\" y=\"" + std::to_string(kPictureHeight + 75) +
                  "\">" + XmlText(near_) + "</text>\n");
    }
    WriteWindow();
    // The colour legend: earliest to latest.
    std::string stops;
    for (const GradientStop& s : kGradient) {
      stops += "<stop offset=\"" + std::to_string(s.at) + "\" stop-color=\"" +
               GradientColour(s.at) + "\"/>";
    }
    const int lx = kPictureWidth - kPictureMargin - 260;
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

  // ", 6 glitches left out" when there are any.
  std::string Glitches() const {
    if (glitches() == 0) return "";
    return ", " + CountText(glitches()) +
           (glitches() == 1 ? " glitch left out" : " glitches left out");
  }

  // The window of time taken, when one was chosen: "Records from FROM up to
  // TO", "Records from FROM on", "Records before TO".
  void WriteWindow() {
    const bool from = options_.from_ms != INT64_MIN, to = options_.to_ms != INT64_MAX;
    if (!from && !to) return;
    std::string text = "Records ";
    if (from) text += "from " + InstantText(options_.from_ms);
    if (from && to) text += " up to " + InstantText(options_.to_ms);
    if (from && !to) text += " on";
    if (!from) text += "before " + InstantText(options_.to_ms);
    out_.Append("<text x=\"" + std::to_string(kPictureMargin) + "\" y=\"" +
                std::to_string(kPictureHeight + 99) + "\">" + text + "</text>\n");
  }

  ExportBuffer out_;  // the page, kept whole
  TrackPicture picture_;
  TrackDistance distance_;
  std::vector<ViewLayers> view_;  // the geography, when there is one
  std::vector<Place> places_;
  std::string near_;  // where the track began and ended
};

}  // namespace

std::unique_ptr<FormatWriter> MakeSvgWriter(const TrackOptions& o, BlockWriter* output) {
  return std::make_unique<SvgWriter>(o, output);
}

}  // namespace conv
