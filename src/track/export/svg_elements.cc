/*
 * Formats the parts of an SVG page as text at the end of an ExportBuffer. Small parts are joined
 * as strings and handed to Append(); the geography and the track, which may hold many points,
 * write coordinates straight at the buffer's cursor with PutTenths() and drain it as they go. SVG
 * paints in document order, so the order of the calls decides what covers what, and SvgHead() has
 * to come first: it writes the XML declaration and opens the root element, which it leaves open
 * for the parts that follow.
 */
#include "track/export/svg_elements.h"

#include <cmath>
#include <cstring>
#include <span>

#include "track/export/point_text.h"
#include "track/geo.h"

namespace conv {

namespace {

// The colours of the sea and of the land, under a track.
constexpr char kSea[] = "#dbe8f0";
constexpr char kLand[] = "#f4f2ea";

}  // namespace

// Fills digits from its end, lowest digit first. The tenth and the point are written before the
// loop, and the loop runs at least once, which gives 5 its leading zero, "0.5"; -1234 becomes
// "-123.4". No terminating null is written.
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

std::string SvgNumber(double v) {
  char text[32];
  return std::string(text, PutTenths(text, std::llround(v * 10)));
}

// Quotes pass unchanged, so the result fits between tags but not inside an attribute value.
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

int64_t RoundScaleLength(double metres) {
  int64_t best = 1;
  // Candidates rise through 1, 2, 5, 10, 20, 50 and so on, so the last one that fits is the
  // longest: 730 gives 500. The bound keeps 5 * power and the next power within int64_t.
  for (int64_t power = 1; power <= INT64_MAX / 50; power *= 10) {
    for (int64_t step : {1, 2, 5}) {
      if (static_cast<double>(step * power) <= metres) best = step * power;
    }
    if (static_cast<double>(power) > metres) break;
  }
  return best;
}

std::string ScaleText(int64_t metres) {
  if (metres < 1000) return std::to_string(metres) + " m";
  return std::to_string(metres / 1000) + " km";
}

void SvgHead(const std::string* credit, ExportBuffer* out) {
  out->Append(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" +
      std::to_string(kPictureWidth) + "\" height=\"" + std::to_string(kSvgHeight) +
      "\" viewBox=\"0 0 " + std::to_string(kPictureWidth) + " " +
      std::to_string(kSvgHeight) +
      "\" font-family=\"sans-serif\" font-size=\"14\">\n"
      "<title>conv-track</title>\n");
  if (credit != nullptr) out->Append("<desc>Map data: " + XmlText(*credit) + "</desc>\n");
  out->Append(
      "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n"
      "<rect x=\"0.5\" y=\"0.5\" width=\"" +
      std::to_string(kPictureWidth - 1) + "\" height=\"" +
      std::to_string(kPictureHeight - 1) + "\" fill=\"" +
      (credit != nullptr ? kSea : "#f4f4f0") + "\" stroke=\"#c8c8c0\"/>\n");
}

void SvgNoPoints(ExportBuffer* out) {
  out->Append("<text x=\"" + std::to_string(kPictureWidth / 2) + "\" y=\"" +
              std::to_string(kPictureHeight / 2) +
              "\" text-anchor=\"middle\" fill=\"#606060\">No points</text>\n");
}

void SvgGeography(const GeoLayers& g, const Frame& f, ExportBuffer* out) {
  auto path = [&](const GeoShapes& shapes, bool rings, const std::string& attributes) {
    if (shapes.size() == 0) return;
    out->Append("<path " + attributes + " d=\"");
    // Taken after Append(), which moves the cursor. Until Commit() only p knows the text written,
    // so nothing may be appended in between.
    char* p = out->cursor();
    for (size_t i = 0; i < shapes.size(); ++i) {
      const std::span<const GeoPoint> shape = shapes[i];
      for (size_t k = 0; k < shape.size(); ++k) {
        if (p >= out->limit()) p = out->Drain(p);
        *p++ = k == 0 ? 'M' : 'L';
        p = PutTenths(p, std::llround(f.X(shape[k].lon) * 10));
        *p++ = ',';
        p = PutTenths(p, std::llround(f.Y(shape[k].lat) * 10));
      }
      if (rings) *p++ = 'Z';
    }
    out->Commit(p);
    out->Append("\"/>\n");
  };
  // Land goes first, so that the coasts and borders are painted over its fill.
  path(g.land, true, "fill=\"" + std::string(kLand) + "\" fill-rule=\"evenodd\"");
  path(g.coast, false, "fill=\"none\" stroke=\"#8fb0c8\" stroke-width=\"0.8\"");
  path(g.borders, false,
       "fill=\"none\" stroke=\"#9c8a8a\" stroke-width=\"0.8\" "
       "stroke-dasharray=\"4 3\"");
}

void SvgTrack(const TrackPicture& picture, ExportBuffer* out) {
  out->Append(
      "<g fill=\"none\" stroke-width=\"2.5\" stroke-linecap=\"round\" "
      "stroke-linejoin=\"round\">\n");
  const Frame& f = picture.frame();
  const std::vector<ThinPoint>& pts = picture.points();
  const size_t n = pts.size();
  std::vector<uint8_t> steps(n);
  std::vector<int64_t> xs(n), ys(n);  // tenths of a pixel
  // Worked out once, as every colour below passes over all the points. Rounded to the tenths that
  // get printed, so that equal values mean equal text.
  for (size_t i = 0; i < n; ++i) {
    steps[i] = static_cast<uint8_t>(picture.StepOf(pts[i].ms));
    xs[i] = std::llround(f.X(pts[i].lon_u) * 10);
    ys[i] = std::llround(f.Y(pts[i].lat) * 10);
  }
  // An edge takes the colour of its later point. With one line of points 0 to 3 in steps 0, 0, 1,
  // 1, the first path runs 0, 1 and the second 1, 2, 3: the shared point 1 leaves no hole between
  // the colours.
  for (int c = 0; c < kPictureColours; ++c) {
    char* p = out->cursor();
    bool opened = false;
    size_t end = SIZE_MAX;  // the last point of the open subpath
    // Adds point i to the path, opening the path at its first use, so a colour without edges or
    // dots writes nothing. Only M is written as a letter: further pairs after it are lines by
    // SVG's rules.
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
      if (p >= out->limit()) p = out->Drain(p);
      if (pts[i].starts_line) {
        if (i + 1 == n || pts[i + 1].starts_line) {
          put(i, 'M');
          end = SIZE_MAX;
          *p++ = ' ';
          // Written directly, since put() would drop a second point at the same place, and the dot
          // needs its line of zero length.
          p = PutTenths(p, xs[i]);
          *p++ = ',';
          p = PutTenths(p, ys[i]);
        }
        continue;
      }
      // A break in the run of this colour starts a new subpath at the edge's earlier point. The
      // very first point must have starts_line set, or i - 1 would wrap round.
      if (end != i - 1) put(i - 1, 'M');
      put(i, 'L');
      end = i;
    }
    if (opened) p = Put(p, "\"/>\n");
    out->Commit(p);
  }
  out->Append("</g>\n");
}

void SvgMarkers(const TrackPicture& picture, ExportBuffer* out) {
  const Frame& f = picture.frame();
  const TrackPoint& first = picture.first();
  const TrackPoint& last = picture.last();
  out->Append("<circle cx=\"" + SvgNumber(f.X(first.lon)) + "\" cy=\"" +
              SvgNumber(f.Y(first.lat)) + "\" r=\"7\" fill=\"" +
              StepColour(picture.StepOf(first.ms)) +
              "\" stroke=\"#000000\" "
              "stroke-width=\"2\"><title>start</title></circle>\n");
  out->Append("<rect x=\"" + SvgNumber(f.X(picture.last_lon_u()) - 6) + "\" y=\"" +
              SvgNumber(f.Y(last.lat) - 6) + "\" width=\"12\" height=\"12\" fill=\"" +
              StepColour(picture.StepOf(last.ms)) +
              "\" stroke=\"#000000\" stroke-width=\"2\"><title>end</title></rect>\n");
}

void SvgScaleBar(const Frame& f, ExportBuffer* out) {
  const double metres_per_pixel = kMetresPerUnit / f.scale;
  // Aims at 150 pixels. Neighbouring round lengths differ by at most 2.5 times, so the bar takes
  // 60 to 150 pixels wherever 150 pixels span at least 1 m. At 20 m per pixel, 3000 m becomes 2000
  // m, drawn 100 pixels long.
  const int64_t metres = RoundScaleLength(150 * metres_per_pixel);
  const double length = static_cast<double>(metres) / metres_per_pixel;
  const double x = kPictureMargin, y = kPictureHeight - 16;
  const std::string x1 = SvgNumber(x), x2 = SvgNumber(x + length), yb = SvgNumber(y);
  out->Append(
      "<g stroke=\"#202020\" stroke-width=\"2\" fill=\"none\">"
      "<path d=\"M" +
      x1 + "," + SvgNumber(y - 6) + "V" + yb + "H" + x2 + "V" + SvgNumber(y - 6) +
      "\"/></g>\n");
  out->Append("<text x=\"" + SvgNumber(x + length / 2) + "\" y=\"" + SvgNumber(y - 9) +
              "\" text-anchor=\"middle\" fill=\"#202020\">" + ScaleText(metres) +
              "</text>\n");
  // North is up.
  const std::string nx = SvgNumber(kPictureWidth - kPictureMargin / 2.0);
  out->Append("<path d=\"M" + nx +
              ",12 l-6,16 h12 z\" fill=\"#202020\"/>"
              "<text x=\"" +
              nx +
              "\" y=\"44\" text-anchor=\"middle\" "
              "fill=\"#202020\">N</text>\n");
}

void SvgPlaces(const std::vector<PlaceLabel>& labels, ExportBuffer* out) {
  for (const PlaceLabel& l : labels) {
    // The text's y is its baseline; 0.35 of the font size below the dot brings the letters about
    // level with it, 3.5 pixels at size 10.
    out->Append("<circle cx=\"" + SvgNumber(l.x) + "\" cy=\"" + SvgNumber(l.y) +
                "\" r=\"2.5\" fill=\"#505050\"/><text x=\"" + SvgNumber(l.x0) +
                "\" y=\"" + SvgNumber(l.y + l.size * 0.35) + "\" font-size=\"" +
                std::to_string(l.size) + "\" fill=\"#404040\">" + XmlText(l.place->name) +
                "</text>\n");
  }
  out->Append("<text x=\"" + std::to_string(kPictureWidth - 6) + "\" y=\"" +
              std::to_string(kPictureHeight - 6) +
              "\" text-anchor=\"end\" font-size=\"10\" fill=\"#707070\">"
              "Natural Earth, GeoNames (CC BY 4.0)</text>\n");
}

}  // namespace conv
