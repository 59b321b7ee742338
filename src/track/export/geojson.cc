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
// A line that crosses 180 degrees (the step from one point to the next is
// shorter the other way round) is cut there, as RFC 7946 asks: the line
// ends at the crossing, on 180 or -180 as it comes, and a new one starts at
// the same crossing on the other side, at the latitude and time where the
// straight step between the two points meets 180 degrees; the geometry is
// then a MultiLineString.
//
// Memory stays bounded: the times are kept aside in a SpillText (a temporary
// file once they are large) and copied in at the end. The coordinates go
// straight to the output once a second segment has fixed the geometry's
// type; until then they are kept aside too, and to the end for an output
// that cannot be taken back (a pipe): it receives the document only once
// the times are all kept.
//
// The text of the points is written while preparing, on either thread; in
// the batch's turn the writer settles how the batch's first run of points
// (up to the first segment that starts within it) joins what came before.

#include <cmath>

#include "track/export/export.h"
#include "track/geo.h"

namespace conv {

namespace {

constexpr char kHead[] =
    "{\"type\":\"FeatureCollection\",\"features\":[\n"
    "{\"type\":\"Feature\",\"geometry\":{\"type\":";

// Between the segments of a MultiLineString, in the coordinates and in the
// times alike.
constexpr char kNextSegment[] = "],\n[";

// The most text of a point: its position and time, each after a comma, and
// again when it is a segment of its own, with the text between segments, and
// a cut at 180 degrees before it.
constexpr size_t kPointRoom = 256;

// Where the line from a to b crosses 180 degrees, if it does.
struct Cut {
  TrackPoint end;    // the last position of the line before, on 180 or -180
  TrackPoint start;  // the first of the next, on the other side
};

bool Crosses(const TrackPoint& a, const TrackPoint& b, Cut* cut) {
  const int64_t step = LonStep(a.lon, b.lon);
  if (step == static_cast<int64_t>(b.lon) - a.lon) return false;
  // a lies on the side it leaves by.
  const int32_t side = a.lon > 0 ? kMaxLongitude : -kMaxLongitude;
  const double f = step == 0 ? 0 : static_cast<double>(side - a.lon) / static_cast<double>(step);
  TrackPoint c = a;
  c.lat = a.lat + static_cast<int32_t>(std::lround(f * (b.lat - a.lat)));
  c.ms = a.ms + std::llround(f * static_cast<double>(b.ms - a.ms));
  cut->end = c;
  cut->end.lon = side;
  cut->start = c;
  cut->start.lon = -side;
  return true;
}

// A batch, its text in four pieces, each point's position or time after a
// comma:
//   [0, first_coords_end)                 the first run's positions
//   [first_coords_end, coords_end)        the positions of the runs after it
//   [coords_end, first_times_end)         the first run's times
//   [first_times_end, end)                the times of the runs after it
// where a run is the points up to the next that starts a segment. The runs
// after the first come without the text between segments before the second
// run (the writer puts it in), and without the comma before a segment's
// first point.
struct GeoJsonBatch : TrackBatch {
  size_t first_coords_end = 0;
  size_t coords_end = 0;
  size_t first_times_end = 0;
  // Whether a line between the batch's points crosses 180 degrees.
  bool crosses = false;
};

class GeoJsonFormatter : public TextFormatter<GeoJsonBatch> {
 public:
  static constexpr size_t kTextPerRecord = kPointRoom;

  using TextFormatter::TextFormatter;

  // Writes field of a cut: the end of one line and the start of the next,
  // each after a comma (",END],\n[START").
  template <typename Field>
  static char* CutText(const Cut& cut, char* p, Field field) {
    p = field(cut.end, Put(p, ","));
    return field(cut.start, Put(p, kNextSegment));
  }

 private:
  void Text(GeoJsonBatch* b, TextBuffer* text) override {
    const size_t n = b->points.size();
    char* p = text->Reserve(n * kPointRoom + kTextSlack);
    const char* const start = text->data();
    const size_t first_end = b->RunEnd(0);
    b->crosses = false;
    auto position = [this](const TrackPoint& t, char* q) { return Position(t, q); };
    auto time = [this](const TrackPoint& t, char* q) { return Time(t, q); };
    p = FirstRun(b, first_end, p, position);
    b->first_coords_end = static_cast<size_t>(p - start);
    p = LaterRuns(b, first_end, p, position);
    b->coords_end = static_cast<size_t>(p - start);
    p = FirstRun(b, first_end, p, time);
    b->first_times_end = static_cast<size_t>(p - start);
    p = LaterRuns(b, first_end, p, time);
    text->CommitTo(p);
  }

  // Writes field of point i, after a comma and the cut before it, if any.
  template <typename Field>
  static char* Next(GeoJsonBatch* b, size_t i, char* p, Field field) {
    Cut cut;
    if (Crosses(b->points[i - 1], b->points[i], &cut)) {
      b->crosses = true;
      p = CutText(cut, p, field);
    }
    return field(b->points[i], Put(p, ","));
  }

  // Writes field of points [0, end), each after a comma.
  template <typename Field>
  static char* FirstRun(GeoJsonBatch* b, size_t end, char* p, Field field) {
    if (end > 0) p = field(b->points[0], Put(p, ","));
    for (size_t i = 1; i < end; ++i) p = Next(b, i, p, field);
    return p;
  }

  // Writes field of points [first_end, n): the runs after the first.
  template <typename Field>
  static char* LaterRuns(GeoJsonBatch* b, size_t first_end, char* p, Field field) {
    const TrackPoint* const points = b->points.data();
    const size_t n = b->points.size();
    size_t run_start = first_end;
    for (size_t i = first_end; i < n; ++i) {
      if (i > first_end && points[i].starts_segment) {
        // A segment of one point gives it twice.
        if (i - run_start == 1) p = field(points[run_start], Put(p, ","));
        p = Put(p, kNextSegment);
        run_start = i;
      }
      if (i > run_start) {
        p = Next(b, i, p, field);
      } else {
        p = field(points[i], p);
      }
    }
    return p;
  }

  char* Position(const TrackPoint& t, char* p) {
    *p++ = '[';
    p = text_.Longitude(t.lon, p);
    *p++ = ',';
    p = text_.Latitude(t.lat, p);
    *p++ = ']';
    return p;
  }

  char* Time(const TrackPoint& t, char* p) {
    *p++ = '"';
    p = text_.Utc(t, p);
    *p++ = '"';
    return p;
  }

  PointText text_;
};

class GeoJsonWriter : public TextExport<GeoJsonFormatter> {
 public:
  GeoJsonWriter(const TrackOptions& o, BlockWriter* output)
      : TextExport(o, output), out_(ToOutput()) {}

  void Hold() override { held_ = true; }

 private:
  Status Points(const GeoJsonBatch& b, TextBuffer* text) override {
    const TrackPoint* const points = b.points.data();
    const size_t n = b.points.size();
    if (n == 0) return Status::OK();
    const char* const t = text->data();
    std::string_view first_coords(t, b.first_coords_end);
    std::string_view first_times(t + b.coords_end, b.first_times_end - b.coords_end);
    Cut cut;
    if (points[0].starts_segment) {
      if (points_ > 0) {
        Status s = NextSegment();
        if (!s.ok()) return s;
      }
      first_coords.remove_prefix(1);  // a segment's first point has no comma
      first_times.remove_prefix(1);
    } else if (Crosses(last_, points[0], &cut)) {
      Status s = BecomeMulti();
      if (!s.ok()) return s;
      char* c = coords_->cursor();
      c = GeoJsonFormatter::CutText(
          cut, c, [this](const TrackPoint& at, char* q) { return Position(at, q); });
      coords_->Commit(c);
      char* m = times_.text().cursor();
      m = GeoJsonFormatter::CutText(
          cut, m, [this](const TrackPoint& at, char* q) { return Time(at, q); });
      times_.text().Commit(m);
    }
    if (b.crosses) {
      Status s = BecomeMulti();
      if (!s.ok()) return s;
    }
    const size_t first_end = b.RunEnd(0);
    coords_->Append(first_coords);
    times_.text().Append(first_times);
    segment_points_ += first_end;
    points_ += first_end;
    last_ = points[first_end - 1];
    if (first_end != n) {
      Status s = NextSegment();
      if (!s.ok()) return s;
      coords_->Append(
          std::string_view(t + b.first_coords_end, b.coords_end - b.first_coords_end));
      times_.text().Append(
          std::string_view(t + b.first_times_end, text->size() - b.first_times_end));
      size_t last_start = n - 1;
      while (!points[last_start].starts_segment) --last_start;
      segment_points_ = n - last_start;
      points_ += n - first_end;
      last_ = points[n - 1];
    }
    return SpillStatus();
  }

  // The first failure of the text kept aside.
  Status SpillStatus() const {
    return coords_spill_.status().ok() ? times_.status()
                                       : coords_spill_.status();
  }

  char* Position(const TrackPoint& t, char* p) {
    *p++ = '[';
    p = text_.Longitude(t.lon, p);
    *p++ = ',';
    p = text_.Latitude(t.lat, p);
    return Put(p, "]");
  }

  char* Time(const TrackPoint& t, char* p) {
    *p++ = '"';
    p = text_.Utc(t, p);
    return Put(p, "\"");
  }

  // Gives a one-point segment its point again.
  void CloseSegment() {
    if (segment_points_ != 1) return;
    coords_->Commit(Position(last_, Put(coords_->cursor(), ",")));
    times_.text().Commit(Time(last_, Put(times_.text().cursor(), ",")));
    ++points_;
  }

  // The geometry has more than one line: its text can now begin.
  Status BecomeMulti() {
    if (multi_) return Status::OK();
    multi_ = true;
    if (held_) return Status::OK();  // the coordinates wait for the end
    out_.Append(kHead);
    out_.Append("\"MultiLineString\",\"coordinates\":\n[[");
    Status s = coords_spill_.CopyTo(&out_);
    if (!s.ok()) return s;
    coords_ = &out_;
    return Status::OK();
  }

  Status NextSegment() {
    CloseSegment();
    Status s = BecomeMulti();
    if (!s.ok()) return s;
    coords_->Append(kNextSegment);
    times_.text().Append(kNextSegment);
    segment_points_ = 0;
    return SpillStatus();
  }

  Status End(const DumpSummary& /*dump*/) override {
    if (points_ == 0) {
      out_.Append("{\"type\":\"FeatureCollection\",\"features\":[]}\n");
      return out_.Flush();
    }
    CloseSegment();
    if (coords_ != &out_) {  // the coordinates are still aside
      out_.Append(kHead);
      out_.Append(multi_ ? "\"MultiLineString\",\"coordinates\":\n[["
                         : "\"LineString\",\"coordinates\":\n[");
      Status s = coords_spill_.CopyTo(&out_);
      if (!s.ok()) return s;
    }
    out_.Append(multi_ ? "]]},\n\"properties\":{\"coordTimes\":\n[["
                       : "]},\n\"properties\":{\"coordTimes\":\n[");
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
  bool held_ = false;  // nothing goes out before the end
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
