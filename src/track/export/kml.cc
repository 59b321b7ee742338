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
//   <Placemark><name>2017-07-14T21:59:00.120Z</name>
//     <styleUrl>#track</styleUrl><gx:Track>
//   <when>2017-07-14T21:59:00.120Z</when>
//   <when>2017-07-14T21:59:01.123Z</when>
//   <gx:coord>-0.0031 51.4769 0</gx:coord>
//   <gx:coord>-0.0030 51.4768 0</gx:coord>
//   </gx:Track></Placemark>
//   </Folder>
//   <Placemark><name>Start</name><Point><coordinates>-0.0031,51.4769
//     </coordinates></Point></Placemark>
//   <Placemark><name>End</name><Point><coordinates>-0.0030,51.4768
//     </coordinates></Point></Placemark>
//   </Document>
//   </kml>
//
// The folder Tracks holds a Placemark per segment, named by its first time,
// with a gx:Track: the time and position of every point, which Google
// Earth plays with its time slider. GDAL (its LIBKML driver) reads the
// folder as a layer of lines, one a segment with all its points and its
// first and last time. Start and End mark the first and last point. An
// empty track has an empty folder and no marks. No text needs escaping.
//
// gx:Track wants all its whens before its coords. Memory stays bounded: the
// whens go out as they come, and the coords of the segment still open at
// the end of a batch are kept aside in a SpillText (a temporary file once
// they are large) until the segment ends. An output that cannot be taken
// back (a pipe) receives the document only once it is whole: the document
// too is kept aside until then.

#include "track/export/export.h"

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

constexpr char kTrackEnd[] = "</gx:Track></Placemark>\n";

// The most text of a point (its when and its gx:coord), and of the tags
// between two segments.
constexpr size_t kPointRoom = 96;
constexpr size_t kSegmentRoom = 128;

// The text of points.
class KmlText {
 public:
  // The start of a segment's Placemark, named by t's time.
  char* Open(const TrackPoint& t, char* p) {
    p = Put(p, "<Placemark><name>");
    p = text_.Utc(t, p);
    return Put(p, "</name><styleUrl>#track</styleUrl><gx:Track>\n");
  }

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

 private:
  PointText text_;
};

// A batch, its text for each run of points up to the next that starts a
// segment: their whens, then their coords, with the end of one Placemark
// and the start of the next between two runs. Its pieces, for the writer:
//   [0, first_whens_end)                the first run's whens
//   [first_whens_end, last_coords_start)  the first run's coords, and the
//                                       runs up to the last one's whens
//   [last_coords_start, end)            the last run's coords
// With one run, the middle piece is empty.
struct KmlBatch : TrackBatch {
  size_t first_whens_end = 0;
  size_t last_coords_start = 0;
};

class KmlFormatter : public TextFormatter<KmlBatch> {
 public:
  // A point may start a segment.
  static constexpr size_t kTextPerRecord = kPointRoom + kSegmentRoom;

  using TextFormatter::TextFormatter;

 private:
  void Text(KmlBatch* b, TextBuffer* text) override {
    const TrackPoint* const points = b->points.data();
    const size_t n = b->points.size();
    size_t starts = 0;
    for (size_t i = 1; i < n; ++i) starts += points[i].starts_segment;
    char* p = text->Reserve(n * kPointRoom + starts * kSegmentRoom + kTextSlack);
    const char* const start = text->data();
    size_t whens_end = 0;
    for (size_t i = 0; i < n;) {
      const size_t end = b->RunEnd(i);
      if (i > 0) p = text_.Open(points[i], Put(p, kTrackEnd));
      for (size_t k = i; k < end; ++k) p = text_.When(points[k], p);
      whens_end = static_cast<size_t>(p - start);
      for (size_t k = i; k < end; ++k) p = text_.Coord(points[k], p);
      if (i == 0) b->first_whens_end = whens_end;
      i = end;
    }
    b->last_coords_start = whens_end;
    text->CommitTo(p);
  }

  KmlText text_;
};

class KmlWriter : public TextExport<KmlFormatter> {
 public:
  KmlWriter(const TrackOptions& o, BlockWriter* output)
      : TextExport(o, output) {}

  // The coords of any segment may fail to be kept aside: the whole
  // document waits for its end.
  void Hold() override { KeepOutputAside(); }

 private:
  void Head() override { output_->Append(kHead); }

  // Each piece goes out with the bytes before it as the block writer's
  // scratch room: they belong to pieces already taken.
  Status Points(const KmlBatch& b, TextBuffer* text) override {
    if (b.points.empty()) return Status::OK();
    char* const t = text->data();
    const size_t first_whens = b.first_whens_end;
    const size_t last_coords = b.last_coords_start;
    if (b.points[0].starts_segment) {
      Status s = CloseSegment();
      if (!s.ok()) return s;
      OpenSegment(b.points[0]);
    }
    if (last_coords == first_whens) {
      // One run: its segment may go on in the next batch.
      output_->Put(t, first_whens);
    } else if (coords_.empty()) {
      output_->Put(t, last_coords);
    } else {
      output_->Put(t, first_whens);
      Status s = WriteKeptCoords();
      if (!s.ok()) return s;
      output_->Put(t + first_whens, last_coords - first_whens);
    }
    coords_.text().Append(
        std::string_view(t + last_coords, text->size() - last_coords));
    last_ = b.points.back();
    return coords_.status();
  }

  // Starts the Placemark of a segment that begins with point t.
  void OpenSegment(const TrackPoint& t) {
    if (!open_) first_ = t;
    open_ = true;
    char tags[kSegmentRoom + kPointTextRoom];
    output_->Append(std::string_view(tags, text_.Open(t, tags)));
  }

  // Writes the coords kept aside, and keeps none.
  Status WriteKeptCoords() {
    if (coords_.empty()) return Status::OK();
    Status s = coords_.CopyTo(output_);
    coords_.Clear();
    return s;
  }

  // Ends the Placemark of the segment open, if any.
  Status CloseSegment() {
    if (!open_) return Status::OK();
    Status s = WriteKeptCoords();
    if (!s.ok()) return s;
    output_->Append(kTrackEnd);
    return Status::OK();
  }

  // A Placemark named name with a Point at t.
  void Mark(std::string_view name, const TrackPoint& t) {
    output_->Append("<Placemark><name>");
    output_->Append(name);
    output_->Append("</name><Point><coordinates>");
    char position[2 * kPointTextRoom + 1];
    output_->Append(std::string_view(position, text_.Position(t, position)));
    output_->Append("</coordinates></Point></Placemark>\n");
  }

  Status End(const DumpSummary& /*dump*/) override {
    Status s = CloseSegment();
    if (!s.ok()) return s;
    output_->Append("</Folder>\n");
    if (open_) {
      Mark("Start", first_);
      Mark("End", last_);
    }
    output_->Append("</Document>\n</kml>\n");
    return Status::OK();
  }

  KmlText text_;
  SpillText coords_;  // of the segment open, not yet written
  bool open_ = false;  // a segment is open
  TrackPoint first_{};
  TrackPoint last_{};
};

}  // namespace

std::unique_ptr<FormatWriter> MakeKmlWriter(const TrackOptions& o, BlockWriter* output) {
  return std::make_unique<KmlWriter>(o, output);
}

}  // namespace conv
