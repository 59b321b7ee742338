#include "track/export/html.h"

#include <algorithm>
#include <cstring>
#include <charconv>
#include <optional>
#include <vector>

#include "report_page.h"
#include "track/analysis/figures.h"
#include "track/draw/geography.h"
#include "track/draw/map_view.h"
#include "track/draw/picture.h"
#include "track/draw/tile_choice.h"
#include "track/export/export.h"
#include "track/export/page_tiles.h"
#include "utf8.h"
#include "zone_offsets.h"

namespace conv {

namespace {

constexpr char kVlqDigits[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Text appended to an ExportBuffer.
class Text {
 public:
  explicit Text(ExportBuffer* buf) : buf_(buf) {}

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
    static_assert(kVlqRoom <= kTextRoom);
    buf_->Commit(PutVlq(buf_->cursor(), v));
    return *this;
  }
  Text& Char(char c) {
    char* p = buf_->cursor();
    *p = c;
    buf_->Commit(p + 1);
    return *this;
  }

 private:
  template <typename T>
  Text& Number(T v) {
    char text[32];
    return Raw(std::string_view(text, std::to_chars(text, text + sizeof text, v).ptr));
  }

  ExportBuffer* buf_;
};

// Runs of a value over the points, as VLQ pairs (index, value), each the
// difference from the pair before, from (0, 0): one pair where the value
// changes.
class Runs {
 public:
  explicit Runs(Text* t) : t_(t) {}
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
// The most changes of the zone's offset that the report lists.
constexpr size_t kMaxTransitions = 1000;
// The levels of detail of the map.
constexpr int kReportLevels = 4;
// The most places that the report may name.
constexpr size_t kReportPlaces = 300;
// Where the page's Content-Security-Policy says where images may come from.
constexpr char kImagesFromData[] = "img-src data:";

class HtmlWriter : public PictureExport {
 public:
  HtmlWriter(const TrackOptions& o, BlockWriter* output)
      : PictureExport(o, output), picture_(kReportLevels), figures_(o.zone) {
    listed_.reserve(kListedGlitches);
  }

 private:
  Status Points(const TrackBatch& b) override {
    picture_.Add(b.points.data(), b.points.size());
    legs_.clear();
    figures_.Add(b.points.data(), b.points.size(), &legs_);
    SetSpeeds();
    return Status::OK();
  }

  // Gives the points drawn the speeds of the legs just closed, from the
  // last backwards: each leg's records run from after its anchor's to its
  // end's, and the points drawn come in the order of their records.
  void SetSpeeds() {
    std::vector<ThinPoint>& drawn = picture_.points();
    size_t k = drawn.size();
    for (auto leg = legs_.rbegin(); leg != legs_.rend(); ++leg) {
      while (k > 0 && drawn[k - 1].record > leg->to_record) --k;
      while (k > 0 && drawn[k - 1].record > leg->from_record) drawn[--k].kmh10 = leg->kmh10;
    }
  }

  void Glitches(const Glitch* g, size_t n) override {
    n = std::min(n, kListedGlitches - listed_.size());
    listed_.insert(listed_.end(), g, g + n);
  }

  Status End(const DumpSummary& dump) override {
    picture_.Finish();
    figures_.Finish();
    // The map tiles from a file that the page holds.
    if (options_.mbtiles != nullptr) {
      if (Status s = ChooseTiles(*options_.mbtiles, picture_, kTilesBoundBytes, &tiles_);
          !s.ok()) {
        return s;
      }
      if (options_.tiles_notes != nullptr) *options_.tiles_notes = TileNotes(kTilesBoundBytes, tiles_);
    }
    // Room for the page: about twelve bytes a point drawn for most tracks
    // (up to a few dozen, for which the buffer grows), the lists and the
    // tiles.
    ExportBuffer page(kReportHead.size() + kReportTail.size() + (512 << 10) +
                      picture_.points().size() * 16 + tiles_.page_bytes);
    Text t(&page);
    Head(&t);
    Data(dump, &t);
    t.Raw(kReportTail);
    // The whole page at once: all the memory that making it takes is taken
    // before its first byte goes out.
    output_->Put(page.data(), page.held().size());
    return Status::OK();
  }

  // The page's head; with map tiles, its Content-Security-Policy lets images
  // come from their origin too (an origin that TilesOrigin() checked holds
  // nothing but a scheme, a host and a port).
  void Head(Text* t) {
    const std::string& origin = options_.tiles_origin;
    const size_t at = kReportHead.find(kImagesFromData);
    if (options_.tiles_url.empty() || origin.empty() || at == std::string_view::npos) {
      t->Raw(kReportHead);
      return;
    }
    const size_t end = at + std::strlen(kImagesFromData);
    t->Raw(kReportHead.substr(0, end)).Char(' ').Raw(origin).Raw(kReportHead.substr(end));
  }

  // The land, coasts, borders and places around the track, and the places
  // that name where it began and ended and where its days did; null without
  // geography, or when the file turns out damaged (reported).
  void WriteGeography(Text* t) {
    const conv::Geography* geo = options_.geography.get();
    if (geo == nullptr || picture_.count() == 0) {
      t->Raw("null");
      return;
    }
    const GeoBox box = ViewBox(picture_.extent());
    std::vector<ViewLayers> layers;
    std::vector<Place> places;
    std::vector<std::optional<Place>> near;
    Status s = ViewShapes(*geo, box, /*finer=*/true, &layers);
    if (s.ok()) s = geo->Places(box, kReportPlaces, &places);
    auto name = [&](int32_t lat, int64_t lon) {
      std::optional<Place> p;
      if (s.ok()) s = NearPlace(*geo, lat, lon, &p);
      near.push_back(p);
    };
    name(picture_.first().lat, picture_.first().lon);
    name(picture_.last().lat, picture_.last().lon);
    for (const Split& d : figures_.splits().days()) {
      name(d.start_lat, d.start_lon);
      name(d.end_lat, d.end_lon);
    }
    if (!s.ok()) {
      if (options_.geography_failure != nullptr) *options_.geography_failure = s;
      t->Raw("null");
      return;
    }
    // The map names the places of the heading too, in the track's frame.
    const int64_t turns[2] = {0, picture_.last_lon_u() - picture_.last().lon};
    for (int k = 0; k < 2; ++k) {
      if (!near[k]) continue;
      Place p = *near[k];
      p.lon += turns[k];
      if (std::none_of(places.begin(), places.end(), [&](const Place& q) {
            return q.name == p.name && q.lat == p.lat && q.lon == p.lon;
          })) {
        places.push_back(p);
      }
    }
    t->Raw("{\"credit\":")
        .Raw(JsonString(geo->sources().credit))
        .Raw(",\"box\":{\"south\":")
        .Int(box.south)
        .Raw(",\"north\":")
        .Int(box.north)
        .Raw(",\"west\":")
        .Int(box.west)
        .Raw(",\"east\":")
        .Int(box.east)
        .Raw("},\"layers\":[");
    for (size_t i = 0; i < layers.size(); ++i) {
      const ViewLayers& v = layers[i];
      t->Raw(i == 0 ? "{\"scale\":" : ",{\"scale\":")
          .Int(GeoLevelScale(v.level))
          .Raw(",\"tolerance\":")
          .Int(v.tolerance);
      Shapes("land", v.layers.land, t);
      Shapes("coast", v.layers.coast, t);
      Shapes("borders", v.layers.borders, t);
      t->Char('}');
    }
    t->Raw("],\"places\":[");
    for (size_t i = 0; i < places.size(); ++i) {
      const Place& p = places[i];
      t->Raw(i == 0 ? "[" : ",[")
          .Raw(JsonString(p.name))
          .Char(',')
          .Raw(JsonString(std::string_view(p.country, 2)))
          .Char(',')
          .UInt(p.population)
          .Char(',')
          .Int(p.lat)
          .Char(',')
          .Int(p.lon)
          .Char(',')
          .Int(static_cast<int>(p.kind))
          .Char(']');
    }
    auto place = [&](const std::optional<Place>& p) {
      if (!p) {
        t->Raw("null");
        return;
      }
      t->Char('[')
          .Raw(JsonString(p->name))
          .Char(',')
          .Raw(JsonString(std::string_view(p->country, 2)))
          .Char(']');
    };
    t->Raw("],\"near\":{\"start\":");
    place(near[0]);
    t->Raw(",\"end\":");
    place(near[1]);
    t->Raw(",\"days\":[");
    for (size_t i = 2; i + 1 < near.size(); i += 2) {
      t->Raw(i == 2 ? "[" : ",[");
      place(near[i]);
      t->Char(',');
      place(near[i + 1]);
      t->Char(']');
    }
    t->Raw("]}}");
  }

  // "NAME":{"lat":..,"lon":..,"ends":..} of shapes, as VLQ differences.
  static void Shapes(const char* name, const GeoShapes& shapes, Text* t) {
    t->Raw(",\"").Raw(name).Raw("\":{\"lat\":\"");
    int64_t before = 0;
    for (const GeoPoint& p : shapes.points) {
      t->Vlq(p.lat - before);
      before = p.lat;
    }
    t->Raw("\",\"lon\":\"");
    before = 0;
    for (const GeoPoint& p : shapes.points) {
      t->Vlq(p.lon - before);
      before = p.lon;
    }
    t->Raw("\",\"ends\":\"");
    before = 0;
    for (size_t end : shapes.ends) {
      t->Vlq(static_cast<int64_t>(end) - before);
      before = static_cast<int64_t>(end);
    }
    t->Raw("\"}");
  }

  std::optional<int64_t> Or(bool any, int64_t v) const {
    return any ? std::optional<int64_t>(v) : std::nullopt;
  }

  void Data(const DumpSummary& dump, Text* t) {
    const bool any = picture_.count() > 0;
    t->Raw("{\"format\":\"conv-track report\",\"version\":2,\"generator\":")
        .Raw(JsonString("conv-track " CONV_VERSION))
        .Raw(",\"dump\":{\"name\":")
        .Raw(JsonString(options_.dump_name))
        .Raw(",\"bytes\":")
        .UInt(dump.text_bytes)
        .Raw("},\"zone\":");
    Zone(t);
    t->Raw(",\"window\":{\"fromMs\":")
        .IntOrNull(Or(options_.from_ms != INT64_MIN, options_.from_ms))
        .Raw(",\"toMs\":")
        .IntOrNull(Or(options_.to_ms != INT64_MAX, options_.to_ms))
        .Raw("},\"extent\":");
    if (any) {
      const TrackPicture::Extent e = picture_.extent();
      t->Raw("{\"minLat\":")
          .Int(e.min_lat)
          .Raw(",\"maxLat\":")
          .Int(e.max_lat)
          .Raw(",\"minLonU\":")
          .Int(e.min_lon)
          .Raw(",\"maxLonU\":")
          .Int(e.max_lon)
          .Raw("}");
    } else {
      t->Raw("null");
    }
    t->Raw(",\"palette\":[");
    for (int c = 0; c < kPictureColours; ++c) {
      t->Raw(c == 0 ? "\"" : ",\"").Raw(StepColour(c)).Raw("\"");
    }
    t->Raw("],\"summary\":");
    Summary(dump, t);
    t->Raw(",\"track\":");
    Track(t);
    t->Raw(",\"start\":");
    Mark(picture_.first(), picture_.first().lon, t);
    t->Raw(",\"end\":");
    Mark(picture_.last(), picture_.last_lon_u(), t);
    t->Raw(",\"glitches\":{\"count\":").UInt(glitches()).Raw(",\"list\":[");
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
    const StopFinder& stops = figures_.stops();
    t->Raw("]},\"stops\":{\"radiusM\":")
        .Int(kStopRadiusM)
        .Raw(",\"minMs\":")
        .Int(kStopMinMs)
        .Raw(",\"count\":")
        .UInt(stops.count())
        .Raw(",\"totalMs\":")
        .Int(stops.total_ms())
        .Raw(",\"list\":[");
    for (size_t i = 0; i < stops.stops().size(); ++i) {
      const Stop& s = stops.stops()[i];
      t->Raw(i == 0 ? "[" : ",[")
          .Int(s.start_ms)
          .Char(',')
          .Int(s.end_ms)
          .Char(',')
          .Int(s.lat)
          .Char(',')
          .Int(s.lon)
          .Char(']');
    }
    t->Raw("]},\"splits\":");
    Splits(t);
    t->Raw(",\"geography\":");
    WriteGeography(t);
    t->Raw(",\"tiles\":");
    if (options_.mbtiles != nullptr) {
      // The credit that -tiles-credit gives, or the file's own.
      const std::string& credit = options_.tiles_credit.empty()
                                      ? options_.mbtiles->attribution()
                                      : options_.tiles_credit;
      t->Raw(HeldTilesJson(options_.tiles_file, credit, kTilesBoundBytes, tiles_));
    } else if (options_.tiles_url.empty()) {
      t->Raw("null");
    } else {
      t->Raw("{\"url\":")
          .Raw(JsonString(options_.tiles_url))
          .Raw(",\"credit\":")
          .Raw(JsonString(options_.tiles_credit))
          .Char('}');
    }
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
        .Raw(",\"highPct\":")
        .Int(kHighestPct)
        .Raw(",\"distanceLegM\":")
        .Int(kDistanceLegM)
        .Raw(",\"bucketMs\":")
        .Int(figures_.bucket_ms())
        .Raw(",\"buckets\":\"");
    int64_t key = 0;
    for (const ChartBucket& b : figures_.Series()) {
      t->Vlq(b.key - key).Vlq(b.kmh10).Vlq(b.dm).Vlq(b.moving_ms);
      key = b.key;
    }
    t->Raw("\"}}");
  }

  // The zone's label, and its offset and abbreviation from the earliest
  // time to the latest: [ms, offsetS, abbr] from each change on.
  void Zone(Text* t) {
    t->Raw("{\"label\":").Raw(JsonString(options_.zone_label)).Raw(",\"transitions\":[");
    const bool any = picture_.count() > 0;
    const int64_t lo = any ? picture_.min_ms() : 0, hi = any ? picture_.max_ms() : 0;
    ZoneOffsets& offsets = figures_.offsets();  // the splits are done
    int64_t offset = 0;
    std::string abbr;
    size_t n = 0;
    // Each range of ZoneOffsets holds one offset; within it, the abbreviation
    // is looked up where the range begins. lo / 1000 is floored: times are
    // not negative.
    for (int64_t s = lo / 1000; n < kMaxTransitions;) {
      const int64_t o = offsets.At(s);
      const std::string a = options_.zone.lookup(UnixSeconds(s)).abbr;
      if (n == 0 || o != offset || a != abbr) {
        t->Raw(n == 0 ? "[" : ",[")
            .Int(n == 0 ? lo : s * 1000)
            .Char(',')
            .Int(o)
            .Char(',')
            .Raw(JsonString(a))
            .Char(']');
        offset = o;
        abbr = a;
        ++n;
      }
      s = offsets.valid_until();
      if (s > ZoneOffsets::kLastInstant || s * 1000 > hi) break;
    }
    t->Raw("]}");
  }

  void Splits(Text* t) {
    const TrackSplits& s = figures_.splits();
    auto list = [&](const char* name, const std::vector<Split>& v, uint64_t count,
                    bool day) {
      t->Raw(name).Raw(":{\"count\":").UInt(count).Raw(",\"list\":[");
      for (size_t i = 0; i < v.size(); ++i) {
        const Split& p = v[i];
        t->Raw(i == 0 ? "[" : ",[");
        if (day) t->Int(p.key).Char(',');
        t->Int(p.start_ms)
            .Char(',')
            .Int(p.end_ms)
            .Char(',')
            .Int(p.start_lat)
            .Char(',')
            .Int(p.start_lon)
            .Char(',')
            .Int(p.end_lat)
            .Char(',')
            .Int(p.end_lon)
            .Char(',')
            .Double(p.metres)
            .Char(',')
            .Int(p.moving_ms)
            .Char(']');
      }
      t->Raw("]}");
    };
    list("{\"days\"", s.days(), s.day_count(), true);
    list(",\"segments\"", s.segments(), s.segment_count(), false);
    t->Raw(",\"km\":{\"count\":").UInt(s.km_count()).Raw(",\"list\":[");
    for (size_t i = 0; i < s.km().size(); ++i) {
      t->Raw(i == 0 ? "[" : ",[")
          .Int(s.km()[i].end_ms)
          .Char(',')
          .Int(s.km()[i].moving_ms)
          .Char(']');
    }
    t->Raw("]}}");
  }

  void Summary(const DumpSummary& dump, Text* t) {
    const bool any = picture_.count() > 0;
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
        .IntOrNull(Or(any, picture_.first().ms))
        .Raw(",\"lastMs\":")
        .IntOrNull(Or(any, picture_.last().ms))
        .Raw(",\"minMs\":")
        .IntOrNull(Or(any, picture_.min_ms()))
        .Raw(",\"maxMs\":")
        .IntOrNull(Or(any, picture_.max_ms()))
        .Raw(",\"distanceM\":")
        .Double(figures_.distance().metres())
        .Raw(",\"gapDistanceM\":")
        .Double(figures_.distance().gap_metres())
        .Raw(",\"movingMs\":")
        .Int(figures_.moving_ms())
        .Raw(",\"legs\":")
        .UInt(figures_.legs())
        .Raw(",\"wildLegs\":")
        .UInt(figures_.wild_legs())
        .Raw(",\"typicalKmh10\":")
        .IntOrNull(figures_.SpeedAt(kTypicalPct))
        .Raw(",\"p95Kmh10\":")
        .IntOrNull(figures_.SpeedAt(kHighestPct))
        .Raw(",\"fastestKmh10\":")
        .IntOrNull(figures_.fastest_kmh10())
        .Raw(",\"fastestMs\":")
        .IntOrNull(Or(figures_.fastest_kmh10().has_value(), figures_.fastest_ms()))
        .Raw(",\"glitches\":")
        .UInt(glitches())
        .Raw(",\"stops\":")
        .UInt(figures_.stops().count())
        .Raw(",\"stopMs\":")
        .Int(figures_.stops().total_ms())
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
    t->Raw("{\"n\":").UInt(n).Raw(",\"tolerances\":[");
    for (int k = 0; k < picture_.levels(); ++k) {
      t->Raw(k == 0 ? "" : ",").Double(picture_.Tolerance(k));
    }
    t->Raw("],\"ms\":\"");
    Deltas(pts, t, [](const ThinPoint& p) { return p.ms; });
    t->Raw("\",\"lat\":\"");
    Deltas(pts, t, [](const ThinPoint& p) { return int64_t{p.lat}; });
    t->Raw("\",\"lon\":\"");
    Deltas(pts, t, [](const ThinPoint& p) { return int64_t{p.lon}; });
    t->Raw("\",\"turns\":\"");
    Runs turns(t);
    for (size_t i = 0; i < n; ++i) {
      turns.Add(static_cast<int64_t>(i), (pts[i].lon_u - pts[i].lon) / kUnitsPerTurn);
    }
    t->Raw("\",\"lines\":\"");
    int64_t before = 0;
    for (size_t i = 0; i < n; ++i) {
      if (!pts[i].starts_line) continue;
      t->Vlq(static_cast<int64_t>(i) - before);
      before = static_cast<int64_t>(i);
    }
    t->Raw("\",\"level\":\"");
    for (const ThinPoint& p : pts) t->Char(kVlqDigits[p.level]);
    t->Raw("\",\"rec\":\"");
    Deltas(pts, t, [](const ThinPoint& p) { return static_cast<int64_t>(p.record); });
    t->Raw("\",\"kmh\":\"");
    Deltas(pts, t, [](const ThinPoint& p) { return int64_t{p.kmh10}; });
    t->Raw("\"}");
  }

  // The values of the points, as differences, the first from 0.
  template <typename Value>
  static void Deltas(const std::vector<ThinPoint>& pts, Text* t, Value value) {
    int64_t before = 0;
    for (const ThinPoint& p : pts) {
      const int64_t v = value(p);
      t->Vlq(v - before);
      before = v;
    }
  }

  // [lat, lonU, ms, record] of p, or null without points.
  void Mark(const TrackPoint& p, int64_t lon_u, Text* t) {
    if (picture_.count() == 0) {
      t->Raw("null");
      return;
    }
    t->Raw("[").Int(p.lat).Char(',').Int(lon_u).Char(',').Int(p.ms).Char(',');
    t->UInt(p.record).Raw("]");
  }

  TrackPicture picture_;
  TrackFigures figures_;
  std::vector<SpeedLeg> legs_;  // closed in a batch
  std::vector<Glitch> listed_;  // the first kListedGlitches
  TileChoice tiles_;            // from the file of tiles, if any
};

}  // namespace

char* PutVlq(char* out, int64_t v) {
  const uint64_t u = static_cast<uint64_t>(v);
  uint64_t z = v >= 0 ? u << 1 : (~u << 1) | 1;
  while (z >= 32) {
    *out++ = kVlqDigits[32 + (z & 31)];
    z >>= 5;
  }
  *out++ = kVlqDigits[z];
  return out;
}

std::string JsonString(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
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
