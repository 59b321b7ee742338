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

class CsvSink : public TrackSink {
 public:
  CsvSink(const TrackOptions& o, Emit emit, Warn warn)
      : TrackSink(o, std::move(emit), std::move(warn)), local_(o.zone) {
    out_.Append("time_utc,time_local,latitude,longitude\r\n");
  }

 private:
  Status Points(const TrackPoint* points, size_t n) override {
    char* p = out_.cursor();
    for (const TrackPoint* t = points; t != points + n; ++t) {
      p = text_.Utc(*t, p);
      *p++ = ',';
      p = local_.Local(*t, p);
      *p++ = ',';
      p = text_.Latitude(t->lat, p);
      *p++ = ',';
      p = text_.Longitude(t->lon, p);
      p = Put(p, "\r\n");
      if (p >= out_.limit()) p = out_.Drain(p);
    }
    out_.Commit(p);
    return Status::OK();
  }

  Status End() override { return Status::OK(); }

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
