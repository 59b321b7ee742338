// KML 2.2 with Google's extensions (the kml start tag, the Style and each
// Placemark down to its first point are one line in the file):
//
//   <?xml version="1.0" encoding="UTF-8"?>
//   <kml xmlns="http://www.opengis.net/kml/2.2"
//        xmlns:gx="http://www.google.com/kml/ext/2.2">
//   <Document>
//   <name>conv-track</name>
//   <Style id="track"><LineStyle><color>ff00a0e8</color><width>3</width>
//     </LineStyle></Style>
//   <Folder><name>Tracks</name>
//   <Placemark><name>Segment 1</name><styleUrl>#track</styleUrl><gx:Track>
//   <when>2017-07-14T21:59:00.120Z</when>
//   <when>2017-07-14T21:59:01.123Z</when>
//   <gx:coord>-0.0031 51.4769 0</gx:coord>
//   <gx:coord>-0.0030 51.4768 0</gx:coord>
//   </gx:Track></Placemark>
//   </Folder>
//   <Folder><name>Lines</name><visibility>0</visibility>
//   <Placemark><name>Segment 1</name><styleUrl>#track</styleUrl>
//     <LineString><coordinates>
//   -0.0031,51.4769
//   -0.0030,51.4768
//   </coordinates></LineString></Placemark>
//   </Folder>
//   <Placemark><name>Start</name><Point><coordinates>-0.0031,51.4769
//     </coordinates></Point></Placemark>
//   <Placemark><name>End</name><Point><coordinates>-0.0030,51.4768
//     </coordinates></Point></Placemark>
//   </Document>
//   </kml>
//
// The folder Tracks holds a Placemark per segment with a gx:Track, the time
// and position of every point, which Google Earth plays with its time
// slider. GDAL reads gx:Track only with its LIBKML driver (as a line with
// every point and the segment's first and last time); its KML driver, and
// other readers of plain KML, see nothing of it. So the folder Lines holds
// the same segments as LineStrings, hidden in Google Earth (the folder's
// visibility is 0). A line needs two positions: a segment of one point
// gives it twice there. Start and End mark the first and last point. An
// empty track has both folders empty and no marks. No text needs escaping.
//
// gx:Track wants all its whens before its coords. Memory stays bounded: the
// whens go out as they come; the coords of the segment still open are kept
// aside in a SpillText (a temporary file once they are large) and follow
// the whens when the segment ends, unless it ends in the batch where they
// come; the lines are kept aside in another, copied in at the end.

#include <charconv>

#include "track/export.h"

namespace conv {

namespace {

constexpr char kHead[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<kml xmlns=\"http://www.opengis.net/kml/2.2\" "
    "xmlns:gx=\"http://www.google.com/kml/ext/2.2\">\n"
    "<Document>\n"
    "<name>conv-track</name>\n"
    "<Style id=\"track\"><LineStyle><color>ff00a0e8</color><width>3</width>"
    "</LineStyle></Style>\n"
    "<Folder><name>Tracks</name>\n";

constexpr char kLinesFolder[] =
    "</Folder>\n"
    "<Folder><name>Lines</name><visibility>0</visibility>\n";

constexpr char kTrackEnd[] = "</gx:Track></Placemark>\n";
constexpr char kLineEnd[] = "</coordinates></LineString></Placemark>\n";

// The most text of a point: its when, its gx:coord and its line.
constexpr size_t kPointRoom = 128;

// The text of points.
class KmlText {
 public:
  // "<when>2017-07-14T21:59:00.120Z</when>\n".
  char* When(const TrackPoint& t, char* p) {
    p = Put(p, "<when>");
    p = text_.Utc(t, p);
    return Put(p, "</when>\n");
  }

  // "<gx:coord>-0.0031 51.4769 0</gx:coord>\n".
  char* Coord(const TrackPoint& t, char* p) {
    p = Put(p, "<gx:coord>");
    p = text_.Longitude(t.lon, p);
    *p++ = ' ';
    p = text_.Latitude(t.lat, p);
    return Put(p, " 0</gx:coord>\n");
  }

  // "-0.0031,51.4769".
  char* Position(const TrackPoint& t, char* p) {
    p = text_.Longitude(t.lon, p);
    *p++ = ',';
    return text_.Latitude(t.lat, p);
  }

  // A line's position: "-0.0031,51.4769\n".
  char* Line(const TrackPoint& t, char* p) {
    p = Position(t, p);
    *p++ = '\n';
    return p;
  }

 private:
  PointText text_;
};

// Writes a batch's text in three pieces for each run of points up to the
// next that starts a segment: their whens, their coords, their lines.
class KmlFormatter : public TrackFormatter {
 public:
  using TrackFormatter::TrackFormatter;

 private:
  void Text(TrackBatch* b, TextBuffer* text) override {
    const TrackPoint* const points = b->points.data();
    const size_t n = b->points.size();
    char* p = text->Reserve(n * kPointRoom + kPointTextRoom);
    const char* const start = text->data();
    for (size_t i = 0; i < n;) {
      size_t end = i + 1;
      while (end != n && !points[end].starts_segment) ++end;
      for (size_t k = i; k < end; ++k) p = text_.When(points[k], p);
      b->piece_ends.push_back(static_cast<size_t>(p - start));
      for (size_t k = i; k < end; ++k) p = text_.Coord(points[k], p);
      b->piece_ends.push_back(static_cast<size_t>(p - start));
      for (size_t k = i; k < end; ++k) p = text_.Line(points[k], p);
      b->piece_ends.push_back(static_cast<size_t>(p - start));
      i = end;
    }
    text->CommitTo(p);
  }

  KmlText text_;
};

class KmlWriter : public TrackWriter {
 public:
  KmlWriter(const TrackOptions& o, BlockWriter* output)
      : TrackWriter(o, output), out_(ToOutput()) {}

  std::unique_ptr<BatchFormatter> NewFormatter() const override {
    return std::make_unique<KmlFormatter>(options_, false);
  }

 private:
  void Head() override { output_->Append(kHead); }

  Status Points(const TrackBatch& b, TextBuffer* text) override {
    const TrackPoint* const points = b.points.data();
    const size_t n = b.points.size();
    char* const start = text->data();
    const size_t* ends = b.piece_ends.data();
    size_t from = 0;  // where the run's text begins
    for (size_t i = 0; i < n; ends += 3) {
      size_t end = i + 1;
      while (end != n && !points[end].starts_segment) ++end;
      if (points[i].starts_segment) {
        Status s = CloseSegment();
        if (!s.ok()) return s;
        OpenSegment(points[i]);
      }
      // Each piece goes out with the bytes before it as the writer's
      // scratch room: they belong to pieces already taken.
      output_->Put(start + from, ends[0] - from);
      if (end != n && coords_.empty()) {
        // The segment ends here: its coords can follow its whens at once.
        output_->Put(start + ends[0], ends[1] - ends[0]);
      } else {
        coords_.text().Append(std::string_view(start + ends[0], ends[1] - ends[0]));
      }
      lines_.text().Append(std::string_view(start + ends[1], ends[2] - ends[1]));
      segment_points_ += end - i;
      last_ = points[end - 1];
      from = ends[2];
      i = end;
    }
    return FirstError(coords_, lines_);
  }

  // Starts the Placemarks of a segment that begins with point t.
  void OpenSegment(const TrackPoint& t) {
    if (segments_ == 0) first_ = t;
    ++segments_;
    char number[24];
    const std::string_view name(
        number, std::to_chars(number, number + sizeof number, segments_).ptr);
    head_.assign("<Placemark><name>Segment ");
    head_.append(name).append("</name><styleUrl>#track</styleUrl>");
    output_->Append(head_);
    output_->Append("<gx:Track>\n");
    lines_.text().Append(head_);
    lines_.text().Append("<LineString><coordinates>\n");
    segment_points_ = 0;
  }

  // Ends the Placemarks of the segment open, if any.
  Status CloseSegment() {
    if (segments_ == 0) return Status::OK();
    if (!coords_.empty()) {
      Status s = coords_.CopyTo(&out_);
      if (s.ok()) s = out_.Flush();
      if (!s.ok()) return s;
      coords_.Clear();
    }
    output_->Append(kTrackEnd);
    ExportBuffer& lines = lines_.text();
    if (segment_points_ == 1) lines.Commit(text_.Line(last_, lines.cursor()));
    lines.Append(kLineEnd);
    return lines_.status();
  }

  // A Placemark named name with a Point at t.
  void Mark(std::string_view name, const TrackPoint& t) {
    out_.Append("<Placemark><name>");
    out_.Append(name);
    out_.Append("</name><Point><coordinates>");
    out_.Commit(text_.Position(t, out_.cursor()));
    out_.Append("</coordinates></Point></Placemark>\n");
  }

  Status End() override {
    Status s = CloseSegment();
    if (!s.ok()) return s;
    out_.Append(kLinesFolder);
    s = lines_.CopyTo(&out_);
    if (!s.ok()) return s;
    out_.Append("</Folder>\n");
    if (segments_ > 0) {
      Mark("Start", first_);
      Mark("End", last_);
    }
    out_.Append("</Document>\n</kml>\n");
    return out_.Flush();
  }

  ExportBuffer out_;  // to the output, for text copied out of a SpillText
  KmlText text_;
  SpillText coords_;  // of the segment open, when not yet written
  SpillText lines_;   // the Placemarks of the folder Lines
  std::string head_;  // a segment's Placemark up to its geometry
  uint64_t segments_ = 0;
  uint64_t segment_points_ = 0;  // in the segment open
  TrackPoint first_{};
  TrackPoint last_{};
};

}  // namespace

std::unique_ptr<FormatWriter> MakeKmlWriter(const TrackOptions& o, BlockWriter* output) {
  return std::make_unique<KmlWriter>(o, output);
}

}  // namespace conv
