/*
 * Draws the track as one SVG page. Points only feeds picture_ and distance_; End then fixes the
 * frame and writes lines, markers, scale bar and caption through out_ into page_, which goes to
 * the output whole. Line positions are held in whole tenths of a pixel, so that repeated ones can
 * be told exactly and left out.
 */
#include "track/svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "track/distance.h"
#include "track/export.h"
#include "track/geo.h"
#include "track/instant.h"
#include "track/thin.h"

namespace conv {

// The largest of 1, 2 or 5 times a power of ten that is not above metres, and 1 where metres is
// smaller: 370 gives 200.
int64_t RoundScaleLength(double metres) {
  int64_t best = 1;
  // The bound keeps both 5 * power and the next power of ten within int64_t.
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
  // From 999.5 on, "%.0f" could print "1000 m", so such lengths go to the other form as "1.00 km".
  if (metres < 999.5) {
    std::snprintf(text, sizeof text, "%.0f m", metres);
  } else {
    std::snprintf(text, sizeof text, "%.2f km", metres / 1000);
  }
  return text;
}

std::string ScaleText(int64_t metres) {
  if (metres < 1000) return std::to_string(metres) + " m";
  // The division drops any remainder, which suits the lengths of RoundScaleLength: from 1000 on
  // they are whole kilometres.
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
  // Digits are filled in from the back. The loop runs at least once, so 5 becomes "0.5" and not
  // ".5".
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
      : TrackWriter(o, output, /*picture=*/true),
        out_([this](std::string_view piece) {
          page_.Append(piece);
          return Status::OK();
        }) {}

 private:
  Status Points(const TrackBatch& b, TextBuffer* /*text*/) override {
    picture_.Add(b.points.data(), b.points.size());
    distance_.Add(b.points.data(), b.points.size());
    return Status::OK();
  }

  Status End(const DumpSummary& /*dump*/) override {
    out_.Append(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" +
        std::to_string(kPictureWidth) + "\" height=\"" +
        std::to_string(kSvgHeight) + "\" viewBox=\"0 0 " +
        std::to_string(kPictureWidth) + " " + std::to_string(kSvgHeight) +
        "\" font-family=\"sans-serif\" font-size=\"14\">\n"
        "<title>conv-track</title>\n"
        "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n"
        "<rect x=\"0.5\" y=\"0.5\" width=\"" +
        std::to_string(kPictureWidth - 1) + "\" height=\"" +
        std::to_string(kPictureHeight - 1) +
        "\" fill=\"#f4f4f0\" stroke=\"#c8c8c0\"/>\n");
    // Without points there is no extent to frame, so this page is finished before anything asks
    // for a frame.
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
    // Sets the final frame and thins the points once more for it, so it has to come before frame()
    // and points() are read.
    picture_.Finish();
    const Frame& f = picture_.frame();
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
    output_->Put(&page_);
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
      // Worked out once here, as the loop below passes over all points again for each colour. The
      // cast needs steps below 256.
      steps[i] = static_cast<uint8_t>(picture_.StepOf(pts[i].ms));
      xs[i] = std::llround(f.X(pts[i].lon_u) * 10);
      ys[i] = std::llround(f.Y(pts[i].lat) * 10);
    }
    for (int c = 0; c < kPictureColours; ++c) {
      char* p = out_.cursor();
      bool opened = false;
      // SIZE_MAX stands for no open subpath, so the next edge has to begin with a move.
      size_t end = SIZE_MAX;  // the last point of the open subpath
      // Adds point i to the path of this colour. Only a move writes its letter: in SVG path data,
      // the pairs that follow an M are lines to those positions.
      auto put = [&](size_t i, char lead) {
        // The element is opened by its first position, so a colour without edges or dots writes no
        // path.
        if (!opened) {
          p = Put(p, "<path stroke=\"");
          const std::string colour = StepColour(c);
          // Copies just the seven characters of "#rrggbb", without a terminator.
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
        // An edge has the colour of the point it ends at.
        if (steps[i] != c) continue;
        // Checked once for a point, before its text: the path's opening and two positions may
        // follow, and must fit in the room past the limit.
        if (p >= out_.limit()) p = out_.Drain(p);
        if (pts[i].starts_line) {
          // The start of a longer line writes nothing itself; the edge of the next point moves to
          // it. Only a lone point is drawn here, as the same position twice.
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
        // The last point written for this colour is not the edge's start, so the pen moves there
        // first. With points 1 to 5 on one line and only 2, 3 and 5 of this colour, the subpaths
        // are 1-2-3 and 4-5. The first point of all must start a line, since i - 1 is read here.
        if (end != i - 1) put(i - 1, 'M');
        put(i, 'L');
        // Needed where put left out a repeated position: the next edge then still continues this
        // subpath.
        end = i;
      }
      if (opened) p = Put(p, "\"/>\n");
      out_.Commit(p);
    }
    out_.Append("</g>\n");
  }

  // Called after WriteLines, because SVG paints later elements over earlier ones and the marks
  // must stay visible.
  void WriteMarkers(const Frame& f) {
    const TrackPoint& first = picture_.first();
    const TrackPoint& last = picture_.last();
    out_.Append("<circle cx=\"" + Number(f.X(first.lon)) + "\" cy=\"" +
                Number(f.Y(first.lat)) + "\" r=\"7\" fill=\"" +
                StepColour(picture_.StepOf(first.ms)) +
                "\" stroke=\"#000000\" "
                "stroke-width=\"2\"><title>start</title></circle>\n");
    // A rect is placed by its top left corner, so half its side of 12 is taken off to centre it on
    // the point.
    out_.Append(
        "<rect x=\"" + Number(f.X(picture_.last_lon_u()) - 6) + "\" y=\"" +
        Number(f.Y(last.lat) - 6) + "\" width=\"12\" height=\"12\" fill=\"" +
        StepColour(picture_.StepOf(last.ms)) +
        "\" stroke=\"#000000\" stroke-width=\"2\"><title>end</title></rect>\n");
  }

  void WriteScaleBar(const Frame& f) {
    const double metres_per_pixel = kMetresPerUnit / f.scale;
    // The bar is at most 150 pixels long unless one metre is already longer. At 2 metres per
    // pixel, 300 m is rounded down to 200 m, and the bar is 100 pixels.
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
    // The lower-case l and h are relative, so the whole arrow moves with its tip at nx,12.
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
    // Utc returns the end of what it wrote, which bounds the string; no terminator is needed.
    const std::string from(first, text.Utc(picture_.first(), first));
    const std::string to(last, text.Utc(picture_.last(), last));
    const int y1 = kPictureHeight + 27, y2 = kPictureHeight + 51;
    const std::string m = std::to_string(kPictureMargin);
    out_.Append("<text x=\"" + m + "\" y=\"" + std::to_string(y1) + "\">" +
                from + " to " + to + "</text>\n");
    std::string figures = std::to_string(picture_.count()) +
                          (picture_.count() == 1 ? " point, " : " points, ") +
                          DistanceText(distance_.metres());
    // Distance across gaps is given apart from the track's own length, and not added into it.
    if (distance_.gaps() > 0) {
      figures += " + " + DistanceText(distance_.gap_metres()) + " across " +
                 std::to_string(distance_.gaps()) +
                 (distance_.gaps() == 1 ? " gap" : " gaps");
    }
    out_.Append("<text x=\"" + m + "\" y=\"" + std::to_string(y2) + "\">" +
                figures + Glitches() + "</text>\n");
    WriteWindow();
    // The colour legend: earliest to latest.
    std::string stops;
    // The legend uses the same stops as GradientColour, which returns a stop's own colour exactly
    // at its position.
    for (const GradientStop& s : kGradient) {
      stops += "<stop offset=\"" + std::to_string(s.at) + "\" stop-color=\"" +
               GradientColour(s.at) + "\"/>";
    }
    // Of the 260 pixels before the right margin, the bar takes 180 and, after 8 more, "latest" has
    // 72.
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
    return ", " + std::to_string(glitches()) +
           (glitches() == 1 ? " glitch left out" : " glitches left out");
  }

  // The window of time taken, when one was chosen: "Records from FROM up to
  // TO", "Records from FROM on", "Records before TO".
  void WriteWindow() {
    // The extreme values of int64_t mean that a bound was not set.
    const bool from = options_.from_ms != INT64_MIN, to = options_.to_ms != INT64_MAX;
    if (!from && !to) return;
    std::string text = "Records ";
    if (from) text += "from " + InstantText(options_.from_ms);
    if (from && to) text += " up to " + InstantText(options_.to_ms);
    if (from && !to) text += " on";
    if (!from) text += "before " + InstantText(options_.to_ms);
    // The third caption line, below those at 27 and 51; an empty track uses the same place.
    out_.Append("<text x=\"" + std::to_string(kPictureMargin) + "\" y=\"" +
                std::to_string(kPictureHeight + 75) + "\">" + text + "</text>\n");
  }

  // Declared before out_, whose sink appends to it, so it is built first and destroyed last.
  TextBuffer page_;
  ExportBuffer out_;  // to page_
  TrackPicture picture_;
  TrackDistance distance_;
};

}  // namespace

std::unique_ptr<FormatWriter> MakeSvgWriter(const TrackOptions& o, BlockWriter* output) {
  return std::make_unique<SvgWriter>(o, output);
}

}  // namespace conv
