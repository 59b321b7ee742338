/*
 * Turns a track into a single HTML report with its data embedded as JSON. Batches of points feed a
 * picture and a set of figures side by side, and a capped list of glitches is gathered along the
 * way; nothing goes out until the end. Then both are finished, and the page is built in one buffer
 * as a fixed head, the JSON and a fixed tail. Long lists in the JSON are strings of base-64
 * digits, mostly of differences from the value before, so a reader has to decode them in order and
 * add them up.
 */
#include "track/html.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <vector>

#include "report_page.h"
#include "track/export.h"
#include "track/figures.h"
#include "track/picture.h"
#include "utf8.h"
#include "zone_offsets.h"

namespace conv {

namespace {

// PutVlq() ends a number with one of the first 32 digits and uses the last 32 for digits that have
// more to follow. No digit is a quote, a backslash or an angle bracket, so the strings go into the
// JSON unescaped.
constexpr char kVlqDigits[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Text appended to a TextBuffer.
class Text {
 public:
  explicit Text(TextBuffer* buf) : buf_(buf) {}

  Text& Raw(std::string_view s) {
    buf_->Append(s);
    return *this;
  }
  Text& Int(int64_t v) { return Number(v); }
  Text& UInt(uint64_t v) { return Number(v); }
  // The shortest text that reads back as v.
  Text& Double(double v) { return Number(v); }
  Text& IntOrNull(std::optional<int64_t> v) { return v ? Int(*v) : Raw("null"); }
  Text& Vlq(int64_t v) {
    // PutVlq() does not check for room, so the longest number must fit beforehand: 64 bits in
    // groups of five take up to 13 digits.
    buf_->CommitTo(PutVlq(buf_->Reserve(kVlqRoom), v));
    return *this;
  }
  Text& Char(char c) {
    *buf_->Reserve(1) = c;
    buf_->CommitTo(buf_->end() + 1);
    return *this;
  }

 private:
  template <typename T>
  Text& Number(T v) {
    // An int64_t or uint64_t takes at most 20 characters and the shortest form of a double at most
    // 24, so to_chars cannot run out of room and its error code is not looked at.
    char text[32];
    return Raw(std::string_view(text, std::to_chars(text, text + sizeof text, v).ptr));
  }

  TextBuffer* buf_;
};

// Runs of a value over the points, as VLQ pairs (index, value), each the
// difference from the pair before, from (0, 0): one pair where the value
// changes.
class Runs {
 public:
  explicit Runs(Text* t) : t_(t) {}
  // Indices must come in rising order. Values 3600, 3600, 7200 at 0, 1, 2 give the pairs (0, 3600)
  // and (2, 3600). A run of 0 at the start writes nothing, so a reader has to begin with the value
  // 0.
  void Add(int64_t index, int64_t value) {
    if (value == value_) return;
    t_->Vlq(index - index_).Vlq(value - value_);
    index_ = index;
    value_ = value;
  }

 private:
  Text* t_;
  int64_t index_ = 0, value_ = 0;
};

// The most glitches that the report lists, one by one.
constexpr size_t kListedGlitches = 500;

class HtmlWriter : public TrackWriter {
 public:
  HtmlWriter(const TrackOptions& o, BlockWriter* output)
      : TrackWriter(o, output, /*picture=*/true), figures_(o.zone) {
    listed_.reserve(kListedGlitches);
  }

 private:
  // The text buffer stays unused, as the page needs totals that are known only after the last
  // point.
  Status Points(const TrackBatch& b, TextBuffer* /*text*/) override {
    picture_.Add(b.points.data(), b.points.size());
    figures_.Add(b.points.data(), b.points.size());
    return Status::OK();
  }

  void Glitches(const Glitch* g, size_t n) override {
    // The list never grows past kListedGlitches, so the subtraction cannot wrap. With 498 listed
    // and 5 arriving, 2 are taken; once it is full, n becomes 0. The summary takes its count from
    // glitches() and not from this list.
    n = std::min(n, kListedGlitches - listed_.size());
    listed_.insert(listed_.end(), g, g + n);
  }

  Status End(const DumpSummary& dump) override {
    // Data() reads the frame, the points and the speeds, so both must be finished before it runs.
    picture_.Finish();
    figures_.Finish();
    // Room for the page: about ten bytes a point drawn for most tracks (up
    // to a few dozen, for which the buffer grows).
    page_.Reserve(kReportHead.size() + kReportTail.size() + (64 << 10) +
                  picture_.points().size() * 16);
    Text t(&page_);
    t.Raw(kReportHead);
    Data(dump, &t);
    t.Raw(kReportTail);
    // The whole page at once: all the memory that making it takes is taken
    // before its first byte goes out.
    output_->Put(&page_);
    return Status::OK();
  }

  void Data(const DumpSummary& dump, Text* t) {
    t->Raw("{\"format\":\"conv-track report\",\"version\":1,\"generator\":")
        .Raw(JsonString("conv-track " CONV_VERSION))
        .Raw(",\"dump\":{\"name\":")
        .Raw(JsonString(options_.dump_name))
        .Raw(",\"bytes\":")
        .UInt(dump.text_bytes)
        .Raw("},\"zone\":")
        .Raw(JsonString(options_.zone_label));
    const Frame& f = picture_.frame();
    t->Raw(",\"map\":{\"width\":")
        .Int(kPictureWidth)
        .Raw(",\"height\":")
        .Int(kPictureHeight)
        .Raw(",\"margin\":")
        .Int(kPictureMargin)
        .Raw(",\"lonScale\":")
        .Double(f.lon_scale)
        .Raw(",\"scale\":")
        .Double(f.scale)
        .Raw(",\"x0\":")
        .Double(f.x0)
        .Raw(",\"y0\":")
        .Double(f.y0)
        .Raw(",\"minLon\":")
        .Int(f.min_lon)
        .Raw(",\"maxLat\":")
        .Int(f.max_lat)
        .Raw("},\"palette\":[");
    for (int c = 0; c < kPictureColours; ++c) {
      t->Raw(c == 0 ? "\"" : ",\"").Raw(StepColour(c)).Raw("\"");
    }
    t->Raw("],\"summary\":");
    Summary(dump, t);
    t->Raw(",\"track\":");
    Track(t);
    t->Raw(",\"start\":");
    // The first point passes its plain longitude, while the last needs the unwrapped one, which
    // may lie whole turns away after crossings of 180 degrees.
    Mark(picture_.first(), picture_.first().lon, t);
    t->Raw(",\"end\":");
    Mark(picture_.last(), picture_.last_lon_u(), t);
    t->Raw(",\"glitches\":");
    GlitchList(t);
    t->Raw(",\"speed\":{\"legMinMs\":")
        .Int(kLegMinMs)
        .Raw(",\"legMinM\":")
        .Int(kLegMinM)
        .Raw(",\"legMaxMs\":")
        .Int(kLegMaxMs)
        .Raw(",\"movingKmh\":")
        .Int(kMovingKmh)
        .Raw(",\"wildKmh\":")
        .Int(kWildKmh)
        .Raw(",\"typicalPct\":")
        .Int(kTypicalPct)
        .Raw(",\"highestPct\":")
        .Int(kHighestPct)
        .Raw(",\"bucketMs\":")
        .Int(figures_.bucket_ms())
        .Raw(",\"buckets\":\"");
    // Only the keys are differences; the speeds are whole. Buckets (5, 123), (6, 130), (9, 0) are
    // written as 5, 123, 1, 130, 3, 0.
    int64_t key = 0;
    for (const ChartBucket& b : figures_.Series()) {
      t->Vlq(b.key - key).Vlq(b.kmh10);
      key = b.key;
    }
    t->Raw("\"}}");
  }

  void Summary(const DumpSummary& dump, Text* t) {
    const bool any = picture_.count() > 0;
    ZoneOffsets offsets(options_.zone);
    // Without points the times and offsets become null instead of a misleading 0. The arguments
    // are still evaluated, so the picture's accessors are called on an empty track too.
    auto ms = [&](int64_t v) { return any ? std::optional<int64_t>(v) : std::nullopt; };
    auto offset = [&](int64_t v) {
      return any ? std::optional<int64_t>(offsets.At(v / 1000)) : std::nullopt;
    };
    // A negative segment gap is written as 0, which is how GlitchFilter counts it. A time bound
    // still at INT64_MIN or INT64_MAX means no bound and is written as null.
    t->Raw("{\"points\":")
        .UInt(picture_.count())
        .Raw(",\"segments\":")
        .UInt(figures_.segments())
        .Raw(",\"gaps\":")
        .UInt(figures_.gaps())
        .Raw(",\"gapMs\":")
        .Int(figures_.gap_ms())
        .Raw(",\"backSteps\":")
        .UInt(figures_.back_steps())
        .Raw(",\"segmentGapMs\":")
        .Int(std::max<int64_t>(options_.gap_ms, 0))
        .Raw(",\"firstMs\":")
        .IntOrNull(ms(picture_.first().ms))
        .Raw(",\"lastMs\":")
        .IntOrNull(ms(picture_.last().ms))
        .Raw(",\"minMs\":")
        .IntOrNull(ms(picture_.min_ms()))
        .Raw(",\"maxMs\":")
        .IntOrNull(ms(picture_.max_ms()))
        .Raw(",\"firstOffsetS\":")
        .IntOrNull(offset(picture_.first().ms))
        .Raw(",\"lastOffsetS\":")
        .IntOrNull(offset(picture_.last().ms))
        .Raw(",\"distanceM\":")
        .Double(figures_.distance().metres())
        .Raw(",\"gapDistanceM\":")
        .Double(figures_.distance().gap_metres())
        .Raw(",\"glitches\":")
        .UInt(glitches())
        .Raw(",\"fromMs\":")
        .IntOrNull(options_.from_ms != INT64_MIN ? std::optional<int64_t>(options_.from_ms)
                                                 : std::nullopt)
        .Raw(",\"toMs\":")
        .IntOrNull(options_.to_ms != INT64_MAX ? std::optional<int64_t>(options_.to_ms)
                                               : std::nullopt)
        .Raw(",\"movingMs\":")
        .Int(figures_.moving_ms())
        .Raw(",\"legs\":")
        .UInt(figures_.legs())
        .Raw(",\"wildLegs\":")
        .UInt(figures_.wild_legs())
        .Raw(",\"typicalKmh10\":")
        .IntOrNull(figures_.SpeedAt(kTypicalPct))
        .Raw(",\"highestKmh10\":")
        .IntOrNull(figures_.SpeedAt(kHighestPct))
        .Raw(",\"outOfRange\":")
        .UInt(left_out())
        .Raw(",\"linesNotMatched\":")
        .UInt(dump.lines_without_data)
        .Raw(",\"lengthNotMatched\":")
        .UInt(dump.lines_of_other_length)
        .Raw("}");
  }

  // The points drawn, each list of values a VLQ string.
  void Track(Text* t) {
    const std::vector<ThinPoint>& pts = picture_.points();
    const size_t n = pts.size();
    t->Raw("{\"n\":").UInt(n).Raw(",\"ms\":\"");
    // Starting from 0 makes the first number the full value: times 1000, 2000, 3500 become 1000,
    // 1000, 1500.
    int64_t before = 0;
    for (const ThinPoint& p : pts) {
      t->Vlq(p.ms - before);
      before = p.ms;
    }
    t->Raw("\",\"lat\":\"");
    before = 0;
    for (const ThinPoint& p : pts) {
      t->Vlq(p.lat - before);
      before = p.lat;
    }
    t->Raw("\",\"lon\":\"");
    before = 0;
    for (const ThinPoint& p : pts) {
      t->Vlq(p.lon - before);
      before = p.lon;
    }
    t->Raw("\",\"turns\":\"");
    Runs turns(t);
    for (size_t i = 0; i < n; ++i) {
      // The two longitudes differ by whole turns. A step east from 1799990 to -1799990 has the
      // unwrapped longitude 1800010, so the difference is 3600000 and the value 1; one pair marks
      // the crossing.
      turns.Add(static_cast<int64_t>(i), (pts[i].lon_u - pts[i].lon) / kUnitsPerTurn);
    }
    t->Raw("\",\"lines\":\"");
    before = 0;
    for (size_t i = 0; i < n; ++i) {
      // Only indices where a line begins are written: 0, 40, 100 become 0, 40, 60.
      if (!pts[i].starts_line) continue;
      t->Vlq(static_cast<int64_t>(i) - before);
      before = static_cast<int64_t>(i);
    }
    t->Raw("\",\"step\":\"");
    // One plain digit a point, not a VLQ number, so a reader can index the string by point.
    // StepOf() must stay below 64, the size of the digit table.
    for (const ThinPoint& p : pts) t->Char(kVlqDigits[picture_.StepOf(p.ms)]);
    t->Raw("\",\"offsets\":\"");
    ZoneOffsets offsets(options_.zone);
    Runs runs(t);
    for (size_t i = 0; i < n; ++i) {
      // The zone is asked in whole seconds for every point drawn, so a change of offset within the
      // track adds a pair at the first point after it.
      runs.Add(static_cast<int64_t>(i), offsets.At(pts[i].ms / 1000));
    }
    t->Raw("\"}");
  }

  // The glitches listed: [record, ms, lat, lon, kind] each, kind 0 for a
  // position, 1 for a time.
  void GlitchList(Text* t) {
    t->Raw("[");
    for (size_t i = 0; i < listed_.size(); ++i) {
      const Glitch& g = listed_[i];
      t->Raw(i == 0 ? "[" : ",[")
          .UInt(g.point.record)
          .Char(',')
          .Int(g.point.ms)
          .Char(',')
          .Int(g.point.lat)
          .Char(',')
          .Int(g.point.lon)
          .Char(',')
          .Int(g.kind == GlitchKind::kTime ? 1 : 0)
          .Char(']');
    }
    t->Raw("]");
  }

  // [lat, lonU, step] of p, or null without points.
  void Mark(const TrackPoint& p, int64_t lon_u, Text* t) {
    // An empty track has no position to mark, and p then holds no real point.
    if (picture_.count() == 0) {
      t->Raw("null");
      return;
    }
    t->Raw("[").Int(p.lat).Raw(",").Int(lon_u).Raw(",");
    t->Int(picture_.StepOf(p.ms)).Raw("]");
  }

  TrackPicture picture_;
  TrackFigures figures_;
  std::vector<Glitch> listed_;  // the first kListedGlitches
  TextBuffer page_;
};

}  // namespace

// The sign goes into the lowest bit: 0, -1, 1, -2 become 0, 1, 2, 3. Negative values are
// complemented rather than negated, so INT64_MIN does not overflow. Writes no terminating zero and
// returns the place after the last digit.
char* PutVlq(char* out, int64_t v) {
  const uint64_t u = static_cast<uint64_t>(v);
  uint64_t z = v >= 0 ? u << 1 : (~u << 1) | 1;
  // Five bits a digit, the lowest first. 1000 doubles to 2000, which gives 48, 62 and 1, written
  // w+B.
  while (z >= 32) {
    *out++ = kVlqDigits[32 + (z & 31)];
    z >>= 5;
  }
  *out++ = kVlqDigits[z];
  return out;
}

// Returns the string with its quotes, ready to stand as a JSON value.
std::string JsonString(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  // Read as unsigned, since bytes from 0x80 up could otherwise be negative and pass for control
  // characters below.
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    const unsigned char c = *p;
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      ++p;
    } else if (c < 0x20 || c == '<' || c == '>' || c == '&') {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
      ++p;
    } else if (const size_t n = Utf8Length(p, static_cast<size_t>(end - p)); n > 0) {
      out.append(reinterpret_cast<const char*>(p), n);
      p += n;
    } else {
      // A byte that starts no valid UTF-8 sequence becomes one replacement character. Only that
      // byte is skipped, so reading picks up again at the next one.
      out += "\\ufffd";
      ++p;
    }
  }
  out += '"';
  return out;
}

std::unique_ptr<FormatWriter> MakeHtmlWriter(const TrackOptions& o, BlockWriter* output) {
  return std::make_unique<HtmlWriter>(o, output);
}

}  // namespace conv
