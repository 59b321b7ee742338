// CSV (RFC 4180, CRLF line ends): a header row, then a row per point:
//
//   time_utc,time_local,latitude,longitude
//   2017-07-14T21:59:00.120Z,2017-07-14 23:59:00.120,51.4769,-0.0031
//
// The local time is the listing's, in TrackOptions::zone. No field needs
// quotes. Segments do not show.

#include "track_sink.h"

namespace conv {

namespace {

// Rows reach out_ by two routes: Points() formats them in place, while PrepareText() formats them
// into memory of the caller's and PreparedText() passes them on later. Both go through Row(),
// which keeps the text the same either way.
class CsvSink : public TrackSink {
 public:
  CsvSink(const TrackOptions& o, Emit emit, Warn warn)
      : TrackSink(o, std::move(emit), std::move(warn)), zone_(o.zone), local_(o.zone) {
    out_.Append("time_utc,time_local,latitude,longitude\r\n");
  }

 private:
  Status Points(const TrackPoint* points, size_t n) override {
    char* p = out_.cursor();
    for (const TrackPoint* t = points; t != points + n; ++t) {
      p = Row(*t, &text_, &local_, p);
      // A row may start just below limit() and run past it into the spare room, so the check
      // follows each row.
      if (p >= out_.limit()) p = out_.Drain(p);
    }
    out_.Commit(p);
    return Status::OK();
  }

  bool PrepareText(const TrackPoint* points, size_t n, char* out,
                   size_t* size) const override {
    // Separate formatters, because this may run on another thread while Points() is using text_
    // and local_.
    PointText text;
    LocalText local(zone_);
    char* p = out;
    for (size_t i = 0; i < n; ++i) p = Row(points[i], &text, &local, p);
    *size = static_cast<size_t>(p - out);
    return true;
  }

  // The first point is ignored: its final starts_segment changes nothing in a row.
  Status PreparedText(const TrackPoint&, std::string_view text) override {
    out_.Pass(text);
    return Status::OK();
  }

  // A row must fit in kPreparedRoom bytes, which is what Prepare() reserves per point.
  static char* Row(const TrackPoint& t, PointText* text, LocalText* local, char* p) {
    p = text->Utc(t, p);
    *p++ = ',';
    p = local->Local(t, p);
    *p++ = ',';
    p = text->Latitude(t.lat, p);
    *p++ = ',';
    p = text->Longitude(t.lon, p);
    return Put(p, "\r\n");
  }

  // Rows still held are flushed by TrackSink::Finish() after this.
  Status End() override { return Status::OK(); }

  cctz::time_zone zone_;
  PointText text_;
  LocalText local_;
};

}  // namespace

std::unique_ptr<TrackSink> MakeCsvSink(const TrackOptions& o,
                                       TrackSink::Emit emit,
                                       TrackSink::Warn warn) {
  return std::make_unique<CsvSink>(o, std::move(emit), std::move(warn));
}

}  // namespace conv
