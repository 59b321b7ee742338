/*
 * Writes the caption band of the SVG picture as lines of text at fixed heights, with the colour
 * legend at the right. WriteSvgCaption() puts the lines together from the picture, the distance
 * and the count of glitches, and takes a shorter way when there are no points. The text helpers
 * turn counts, distances and places into words and write nothing themselves.
 */
#include "track/export/svg_caption.h"

#include <cstdio>

#include "track/export/point_text.h"
#include "track/export/svg_elements.h"
#include "track/instant.h"

namespace conv {

namespace {

// ", 6 glitches left out" when there are any.
std::string GlitchText(uint64_t glitches) {
  if (glitches == 0) return "";
  return ", " + CountText(glitches) +
         (glitches == 1 ? " glitch left out" : " glitches left out");
}

// A line of text at the left of the caption band, y pixels down the page.
void Line(int y, const std::string& text, ExportBuffer* out) {
  // text goes into the markup as it stands, so a caller must escape whatever may hold markup
  // characters, as is done for the names of places.
  out->Append("<text x=\"" + std::to_string(kPictureMargin) + "\" y=\"" +
              std::to_string(y) + "\">" + text + "</text>\n");
}

// The window of time taken, when one was chosen: "Records from FROM up to
// TO", "Records from FROM on", "Records before TO".
void Window(int64_t from_ms, int64_t to_ms, ExportBuffer* out) {
  const bool from = from_ms != INT64_MIN, to = to_ms != INT64_MAX;
  if (!from && !to) return;
  std::string text = "Records ";
  if (from) text += "from " + InstantText(from_ms);
  if (from && to) text += " up to " + InstantText(to_ms);
  if (from && !to) text += " on";
  if (!from) text += "before " + InstantText(to_ms);
  // The height is fixed, so this line stays in place whether or not the line of places above it is
  // written.
  Line(kPictureHeight + 99, text, out);
}

// The colour legend: earliest to latest.
void Legend(int y, ExportBuffer* out) {
  std::string stops;
  for (const GradientStop& s : kGradient) {
    stops += "<stop offset=\"" + std::to_string(s.at) + "\" stop-color=\"" +
             GradientColour(s.at) + "\"/>";
  }
  // The bar is 180 wide and its right label starts at lx + 188, which leaves that label 72 pixels
  // before the margin.
  const int lx = kPictureWidth - kPictureMargin - 260;
  // The id must match the url(#time) that fills the bar.
  out->Append("<defs><linearGradient id=\"time\">" + stops +
              "</linearGradient></defs>\n"
              "<text x=\"" +
              std::to_string(lx - 8) + "\" y=\"" + std::to_string(y) +
              "\" text-anchor=\"end\">earliest</text>"
              "<rect x=\"" +
              std::to_string(lx) + "\" y=\"" + std::to_string(y - 12) +
              "\" width=\"180\" height=\"14\" fill=\"url(#time)\"/>"
              "<text x=\"" +
              std::to_string(lx + 188) + "\" y=\"" + std::to_string(y) +
              "\">latest</text>\n");
}

}  // namespace

std::string CountText(uint64_t n) {
  const std::string digits = std::to_string(n);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in wherever a multiple of three digits remains: in 514800 that is at i = 3. The
    // test of i keeps a comma from the front, where six digits remain as well.
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

std::string DistanceText(double metres) {
  char text[64];
  // From 999.5 on, whole metres would round to "1000 m"; the kilometres give "1.00 km" there.
  if (metres < 999.5) {
    std::snprintf(text, sizeof text, "%.0f m", metres);
    return text;
  }
  std::snprintf(text, sizeof text, "%.2f", metres / 1000);
  const std::string km = text;
  // Rounding comes before the split, so a carry reaches the whole part: 1999996 m is first
  // "2000.00", then "2,000.00 km". Finding the dot relies on a locale that writes decimals with
  // one.
  const size_t dot = km.find('.');
  return CountText(std::stoull(km.substr(0, dot))) + km.substr(dot) + " km";
}

std::string NearText(const std::optional<Place>& start, const std::optional<Place>& end) {
  auto name = [](const Place& p) {
    return std::string(p.name) + ", " + std::string(p.country, 2);
  };
  if (start && end) {
    // Compares the text, not the position, so two places that read the same are named once.
    if (name(*start) == name(*end)) return "Near " + name(*start);
    return "From near " + name(*start) + " to near " + name(*end);
  }
  if (start) return "From near " + name(*start);
  if (end) return "To near " + name(*end);
  return "";
}

void WriteSvgCaption(const SvgCaption& c, ExportBuffer* out) {
  const TrackPicture& picture = c.picture;
  const int y1 = kPictureHeight + 27, y2 = kPictureHeight + 51;
  // Returns before the first and last points are asked for; there is no legend either, as there
  // are no coloured lines.
  if (picture.count() == 0) {
    Line(y1, "0 points" + GlitchText(c.glitches), out);
    Window(c.from_ms, c.to_ms, out);
    return;
  }
  char first[kPointTextRoom], last[kPointTextRoom];
  PointText text;
  // Utc() returns the end of what it wrote, and the string is built from that range rather than up
  // to a terminator.
  const std::string from(first, text.Utc(picture.first(), first));
  const std::string to(last, text.Utc(picture.last(), last));
  Line(y1, from + " to " + to, out);
  const TrackDistance& d = c.distance;
  std::string figures = CountText(picture.count()) +
                        (picture.count() == 1 ? " point, " : " points, ") +
                        DistanceText(d.metres());
  // Not "+ 0 m across 2 gaps".
  if (d.gaps() > 0 && d.gap_metres() >= 0.5) {
    figures += " + " + DistanceText(d.gap_metres()) + " across " + CountText(d.gaps()) +
               (d.gaps() == 1 ? " gap" : " gaps");
  }
  Line(y2, figures + GlitchText(c.glitches), out);
  // Names come from the geography file and may hold characters such as &, hence the escaping.
  if (!c.near.empty()) Line(kPictureHeight + 75, XmlText(c.near), out);
  Window(c.from_ms, c.to_ms, out);
  Legend(y1, out);
}

}  // namespace conv
