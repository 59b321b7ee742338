// GPX 1.1 (the gpx start tag and each trkpt are one line in the file):
//
//   <?xml version="1.0" encoding="UTF-8"?>
//   <gpx version="1.1" creator="conv-track"
//        xmlns="http://www.topografix.com/GPX/1/1">
//   <trk>
//   <trkseg>
//   <trkpt lat="51.4769" lon="-0.0031"><time>2017-07-14T21:59:00.120Z</time>
//   </trkpt>
//   </trkseg>
//   </trk>
//   </gpx>
//
// GPX longitudes are below 180, so 180 degrees is written as -180, the same
// meridian. An empty track is a trk without trkseg.

#include "track/export/export.h"

namespace conv {

namespace {

constexpr char kHeader[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<gpx version=\"1.1\" creator=\"conv-track\" "
    "xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
    "<trk>\n";

constexpr char kNextSegment[] = "</trkseg>\n<trkseg>\n";

// The most text of a point, with the tags of a new segment before it.
constexpr size_t kPointRoom = 160;

class GpxFormatter : public TextFormatter<TrackBatch> {
 public:
  static constexpr size_t kTextPerRecord = kPointRoom;

  using TextFormatter::TextFormatter;

 private:
  void Text(TrackBatch* b, TextBuffer* text) override {
    char* p = text->Reserve(b->points.size() * kPointRoom + kTextSlack);
    for (size_t i = 0; i < b->points.size(); ++i) {
      const TrackPoint& t = b->points[i];
      if (i > 0 && t.starts_segment) p = Put(p, kNextSegment);
      p = Put(p, "<trkpt lat=\"");
      p = text_.Latitude(t.lat, p);
      p = Put(p, "\" lon=\"");
      p = text_.Longitude(t.lon == kMaxLongitude ? -kMaxLongitude : t.lon, p);
      p = Put(p, "\"><time>");
      p = text_.Utc(t, p);
      p = Put(p, "</time></trkpt>\n");
    }
    text->CommitTo(p);
  }

  PointText text_;
};

class GpxWriter : public TextExport<GpxFormatter> {
 public:
  GpxWriter(const TrackOptions& o, BlockWriter* output) : TextExport(o, output) {}

 private:
  void Head() override { output_->Append(kHeader); }

  Status Points(const TrackBatch& b, TextBuffer* text) override {
    if (b.points.empty()) return Status::OK();
    if (b.points[0].starts_segment) {
      output_->Append(open_ ? kNextSegment : "<trkseg>\n");
      open_ = true;
    }
    output_->Put(text);
    return Status::OK();
  }

  Status End(const DumpSummary& /*dump*/) override {
    if (open_) output_->Append("</trkseg>\n");
    output_->Append("</trk>\n</gpx>\n");
    return Status::OK();
  }

  bool open_ = false;  // a trkseg is open
};

}  // namespace

std::unique_ptr<FormatWriter> MakeGpxWriter(const TrackOptions& o, BlockWriter* output) {
  return std::make_unique<GpxWriter>(o, output);
}

}  // namespace conv
