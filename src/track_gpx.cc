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

#include "track_sink.h"

namespace conv {

namespace {

constexpr char kHeader[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<gpx version=\"1.1\" creator=\"conv-track\" "
    "xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
    "<trk>\n";

class GpxSink : public TrackSink {
 public:
  GpxSink(const TrackOptions& o, Emit emit, Warn warn)
      : TrackSink(o, std::move(emit), std::move(warn)) {
    out_.Append(kHeader);
  }

 private:
  Status Points(const TrackPoint* points, size_t n) override {
    char* p = out_.cursor();
    for (const TrackPoint* t = points; t != points + n; ++t) {
      if (t->starts_segment) {
        if (open_) p = Put(p, "</trkseg>\n");
        p = Put(p, "<trkseg>\n");
        open_ = true;
      }
      p = Point(*t, &text_, p);
      if (p >= out_.limit()) p = out_.Drain(p);
    }
    out_.Commit(p);
    return Status::OK();
  }

  bool PrepareText(const TrackPoint* points, size_t n, char* out,
                   size_t* size) const override {
    PointText text;
    char* p = out;
    for (size_t i = 0; i < n; ++i) {
      if (i > 0 && points[i].starts_segment) p = Put(p, "</trkseg>\n<trkseg>\n");
      p = Point(points[i], &text, p);
    }
    *size = static_cast<size_t>(p - out);
    return true;
  }

  Status PreparedText(const TrackPoint& first, std::string_view text) override {
    if (first.starts_segment) {
      out_.Append(open_ ? "</trkseg>\n<trkseg>\n" : "<trkseg>\n");
      open_ = true;
    }
    out_.Pass(text);
    return Status::OK();
  }

  static char* Point(const TrackPoint& t, PointText* text, char* p) {
    p = Put(p, "<trkpt lat=\"");
    p = text->Latitude(t.lat, p);
    p = Put(p, "\" lon=\"");
    p = text->Longitude(t.lon == kMaxLongitude ? -kMaxLongitude : t.lon, p);
    p = Put(p, "\"><time>");
    p = text->Utc(t, p);
    return Put(p, "</time></trkpt>\n");
  }

  Status End() override {
    if (open_) out_.Append("</trkseg>\n");
    out_.Append("</trk>\n</gpx>\n");
    return Status::OK();
  }

  PointText text_;
  bool open_ = false;  // a trkseg is open
};

}  // namespace

std::unique_ptr<TrackSink> MakeGpxSink(const TrackOptions& o,
                                       TrackSink::Emit emit,
                                       TrackSink::Warn warn) {
  return std::make_unique<GpxSink>(o, std::move(emit), std::move(warn));
}

}  // namespace conv
