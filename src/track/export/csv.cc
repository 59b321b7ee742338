// CSV (RFC 4180, CRLF line ends): a header row, then a row per point:
//
//   time_utc,time_local,latitude,longitude
//   2017-07-14T21:59:00.120Z,2017-07-14 23:59:00.120,51.4769,-0.0031
//
// The local time is the listing's, in TrackOptions::zone. No field needs
// quotes. Segments do not show.

#include "track/export/export.h"

namespace conv {

namespace {

// The most text of a row.
constexpr size_t kRowRoom = 128;

class CsvFormatter : public TextFormatter<TrackBatch> {
 public:
  static constexpr size_t kTextPerRecord = kRowRoom;

  explicit CsvFormatter(const TrackOptions& o) : TextFormatter(o), local_(o.zone) {}

 private:
  void Text(TrackBatch* b, TextBuffer* text) override {
    char* p = text->Reserve(b->points.size() * kRowRoom + kTextSlack);
    for (const TrackPoint& t : b->points) {
      p = text_.Utc(t, p);
      *p++ = ',';
      p = local_.Local(t, p);
      *p++ = ',';
      p = text_.Latitude(t.lat, p);
      *p++ = ',';
      p = text_.Longitude(t.lon, p);
      p = Put(p, "\r\n");
    }
    text->CommitTo(p);
  }

  PointText text_;
  LocalText local_;
};

class CsvWriter : public TextExport<CsvFormatter> {
 public:
  CsvWriter(const TrackOptions& o, BlockWriter* output) : TextExport(o, output) {}

 private:
  void Head() override { output_->Append("time_utc,time_local,latitude,longitude\r\n"); }

  Status Points(const TrackBatch& /*b*/, TextBuffer* text) override {
    output_->Put(text);
    return Status::OK();
  }

  Status End(const DumpSummary& /*dump*/) override { return Status::OK(); }
};

}  // namespace

std::unique_ptr<FormatWriter> MakeCsvWriter(const TrackOptions& o, BlockWriter* output) {
  return std::make_unique<CsvWriter>(o, output);
}

}  // namespace conv
