// GeoJSON (RFC 7946): one Feature for the track, a LineString when it has one
// segment and a MultiLineString when it has more, and in its properties
// "coordTimes", the UTC time of every position, nested as the coordinates:
//
//   {"type":"FeatureCollection","features":[
//   {"type":"Feature","geometry":{"type":"LineString","coordinates":
//   [[-0.0031,51.4769],[-0.0030,51.4768]]},
//   "properties":{"coordTimes":
//   ["2017-07-14T21:59:00.120Z","2017-07-14T21:59:01.123Z"]}}
//   ]}
//
// A line needs two positions, so a segment of one point gives it twice (with
// its time twice). An empty track is a FeatureCollection without features.
//
// Memory stays bounded: the times are kept aside in a SpillText (a temporary
// file once they are large) and copied in at the end. The coordinates go
// straight to the output once a second segment has fixed the geometry's
// type; until then they are kept aside too.

#include "track/export.h"

namespace conv {

namespace {

constexpr char kHead[] =
    "{\"type\":\"FeatureCollection\",\"features\":[\n"
    "{\"type\":\"Feature\",\"geometry\":{\"type\":";

class GeoJsonWriter : public TrackWriter {
 public:
  GeoJsonWriter(const TrackOptions& o, BlockWriter* output)
      : TrackWriter(o, output), out_(ToOutput()) {}

 private:
  Status Points(const TrackBatch& b, TextBuffer* /*text*/) override {
    const TrackPoint* const points = b.points.data();
    const size_t n = b.points.size();
    for (const TrackPoint* t = points; t != points + n;) {
      if (t->starts_segment && points_ > 0) {
        Status s = NextSegment();
        if (!s.ok()) return s;
      }
      // The run of points up to the next segment.
      const TrackPoint* run_end = t + 1;
      while (run_end != points + n && !run_end->starts_segment) ++run_end;
      WriteRun(t, run_end);
      t = run_end;
    }
    return SpillStatus();
  }

  // The first failure of the text kept aside.
  Status SpillStatus() const {
    return coords_spill_.status().ok() ? times_.status()
                                       : coords_spill_.status();
  }

  void WriteRun(const TrackPoint* begin, const TrackPoint* end) {
    ExportBuffer& coords = *coords_;
    ExportBuffer& times = times_.text();
    char* c = coords.cursor();
    char* m = times.cursor();
    for (const TrackPoint* t = begin; t != end; ++t) {
      if (segment_points_ > 0) {
        *c++ = ',';
        *m++ = ',';
      }
      c = WritePosition(*t, c);
      *m++ = '"';
      m = text_.Utc(*t, m);
      *m++ = '"';
      ++segment_points_;
      if (c >= coords.limit()) c = coords.Drain(c);
      if (m >= times.limit()) m = times.Drain(m);
    }
    coords.Commit(c);
    times.Commit(m);
    points_ += static_cast<uint64_t>(end - begin);
    last_ = end[-1];
  }

  char* WritePosition(const TrackPoint& t, char* c) {
    *c++ = '[';
    c = text_.Longitude(t.lon, c);
    *c++ = ',';
    c = text_.Latitude(t.lat, c);
    *c++ = ']';
    return c;
  }

  // Gives a one-point segment its point again.
  void CloseSegment() {
    if (segment_points_ == 1) WriteRun(&last_, &last_ + 1);
  }

  Status NextSegment() {
    CloseSegment();
    if (!multi_) {
      // The geometry has more than one line: its text can now begin.
      multi_ = true;
      out_.Append(kHead);
      out_.Append("\"MultiLineString\",\"coordinates\":\n[[");
      Status s = coords_spill_.CopyTo(&out_);
      if (!s.ok()) return s;
      coords_ = &out_;
    }
    coords_->Append("],\n[");
    times_.text().Append("],\n[");
    segment_points_ = 0;
    return SpillStatus();
  }

  Status End() override {
    if (points_ == 0) {
      out_.Append("{\"type\":\"FeatureCollection\",\"features\":[]}\n");
      return out_.Flush();
    }
    CloseSegment();
    if (multi_) {
      out_.Append("]]},\n\"properties\":{\"coordTimes\":\n[[");
    } else {
      out_.Append(kHead);
      out_.Append("\"LineString\",\"coordinates\":\n[");
      Status s = coords_spill_.CopyTo(&out_);
      if (!s.ok()) return s;
      out_.Append("]},\n\"properties\":{\"coordTimes\":\n[");
    }
    Status s = times_.CopyTo(&out_);
    if (!s.ok()) return s;
    out_.Append(multi_ ? "]]}}\n]}\n" : "]}}\n]}\n");
    return out_.Flush();
  }

  ExportBuffer out_;  // to the output
  PointText text_;
  SpillText coords_spill_;
  SpillText times_;
  ExportBuffer* coords_ = &coords_spill_.text();
  bool multi_ = false;
  uint64_t points_ = 0;          // points written, repeated ones too
  uint64_t segment_points_ = 0;  // in the current segment
  TrackPoint last_{};
};

}  // namespace

std::unique_ptr<FormatWriter> MakeGeoJsonWriter(const TrackOptions& o,
                                                BlockWriter* output) {
  return std::make_unique<GeoJsonWriter>(o, output);
}

}  // namespace conv
