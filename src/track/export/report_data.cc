/*
 * Writes a finished track as one JSON object, member by member, straight into the caller's
 * JsonWriter. Write() sets the order of the members; where a helper writes the value, the key goes
 * out first, so a helper that returns early must still write null in its place. The helpers share
 * the picture, the figures and any_, which tells whether there are points at all. Long lists go
 * out as VLQ strings, many of them holding differences that a reader has to add up in order.
 */
#include "track/export/report_data.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "track/draw/mbtiles.h"
#include "track/export/page_tiles.h"
#include "zone_offsets.h"

namespace conv {

namespace {

class DataWriter {
 public:
  // Keeps references only, so the report's data and the writer must live until Write() is done.
  // any_ is settled here once, from the count of points.
  DataWriter(const ReportData& d, JsonWriter* j)
      : d_(d), j_(*j), picture_(d.picture), figures_(d.figures),
        any_(d.picture.count() > 0) {}

  void Write() {
    const TrackOptions& o = d_.options;
    j_.Object();
    j_.Key("format").String("conv-track report");
    j_.Key("version").Int(2);
    j_.Key("generator").String("conv-track " CONV_VERSION);
    j_.Key("dump").Object();
    j_.Key("name").String(o.dump_name);
    j_.Key("bytes").UInt(d_.dump.text_bytes);
    j_.EndObject();
    j_.Key("zone");
    Zone();
    j_.Key("window").Object();
    // INT64_MIN and INT64_MAX stand for a window left open at that end, which goes out as null.
    j_.Key("fromMs").IntOrNull(Or(o.from_ms != INT64_MIN, o.from_ms));
    j_.Key("toMs").IntOrNull(Or(o.to_ms != INT64_MAX, o.to_ms));
    j_.EndObject();
    j_.Key("extent");
    Extent();
    j_.Key("palette").Array();
    for (int c = 0; c < kPictureColours; ++c) j_.String(StepColour(c));
    j_.EndArray();
    j_.Key("summary");
    Summary();
    j_.Key("track");
    Track();
    j_.Key("start");
    Mark(picture_.first(), picture_.first().lon);
    j_.Key("end");
    // The end needs its unwrapped longitude, which can lie whole turns away from last().lon; the
    // start is in turn 0, so its own longitude serves. Both calls are made without points too, and
    // Mark() then drops the values and writes null.
    Mark(picture_.last(), picture_.last_lon_u());
    j_.Key("glitches");
    Glitches();
    j_.Key("stops");
    Stops();
    j_.Key("splits");
    Splits();
    j_.Key("geography");
    if (d_.geography != nullptr) {
      WriteReportGeography(*d_.geography, &j_);
    } else {
      j_.Null();
    }
    j_.Key("tiles");
    // Held tiles go before a URL: the URL is looked at only when d_.tiles is null, and the member
    // is null when there is neither.
    if (d_.tiles != nullptr) {
      // The credit that -tiles-credit gives, or the file's own.
      WriteHeldTiles(o.tiles_file,
                     o.tiles_credit.empty() && o.mbtiles ? o.mbtiles->attribution()
                                                         : o.tiles_credit,
                     kTilesBoundBytes, *d_.tiles, &j_);
    } else if (o.tiles_url.empty()) {
      j_.Null();
    } else {
      j_.Object();
      j_.Key("url").String(o.tiles_url);
      j_.Key("credit").String(o.tiles_credit);
      j_.EndObject();
    }
    j_.Key("speed");
    Speed();
    j_.EndObject();
  }

 private:
  // v, where there is a value.
  static std::optional<int64_t> Or(bool any, int64_t v) {
    // The caller works v out even when any is false, and it is dropped here. Summary() relies on
    // this when it asks for first() or fastest_ms() without checking beforehand.
    return any ? std::optional<int64_t>(v) : std::nullopt;
  }

  // The zone's label, and its offset and abbreviation from the earliest
  // time to the latest: [ms, offsetS, abbr] from each change on.
  void Zone() {
    j_.Object();
    j_.Key("label").String(d_.options.zone_label);
    j_.Key("transitions").Array();
    // Without points the range is the instant 0 alone. The loop still writes one entry for it, so
    // the list is not empty.
    const int64_t lo = any_ ? picture_.min_ms() : 0, hi = any_ ? picture_.max_ms() : 0;
    ZoneOffsets& offsets = figures_.offsets();  // the splits are done
    int64_t offset = 0;
    std::string abbr;
    size_t n = 0;
    // Each range of ZoneOffsets holds one offset; within it, the abbreviation
    // is looked up where the range begins. lo / 1000 is floored: times are
    // not negative.
    for (int64_t s = lo / 1000; n < kMaxTransitions;) {
      const int64_t o = offsets.At(s);
      const std::string a = d_.options.zone.lookup(UnixSeconds(s)).abbr;
      // A range with the same offset and abbreviation as the one before adds no entry, and n
      // counts entries, not ranges. The test of n lets the first entry through even when its
      // offset is 0, the value that offset starts with.
      if (n == 0 || o != offset || a != abbr) {
        // The first entry carries lo to the millisecond, later ones the whole second where their
        // range begins. With lo = 1500, s is 1, but the entry says 1500 and not 1000.
        j_.Array().Int(n == 0 ? lo : s * 1000).Int(o).String(a).EndArray();
        offset = o;
        abbr = a;
        ++n;
      }
      s = offsets.valid_until();
      // kLastInstant is tested first, so s * 1000 is worked out only for s up to it. A change
      // exactly at hi is still listed: with hi = 1500000 and s = 1500 the loop goes on.
      if (s > ZoneOffsets::kLastInstant || s * 1000 > hi) break;
    }
    j_.EndArray();
    j_.EndObject();
  }

  void Extent() {
    if (!any_) {
      j_.Null();
      return;
    }
    const TrackPicture::Extent e = picture_.extent();
    j_.Object();
    j_.Key("minLat").Int(e.min_lat);
    j_.Key("maxLat").Int(e.max_lat);
    j_.Key("minLonU").Int(e.min_lon);
    j_.Key("maxLonU").Int(e.max_lon);
    j_.EndObject();
  }

  void Summary() {
    const DumpSummary& dump = d_.dump;
    j_.Object();
    j_.Key("points").UInt(picture_.count());
    j_.Key("segments").UInt(figures_.segments());
    j_.Key("gaps").UInt(figures_.gaps());
    j_.Key("gapMs").Int(figures_.gap_ms());
    j_.Key("backSteps").UInt(figures_.back_steps());
    // A negative gap_ms in the options is written as 0.
    j_.Key("segmentGapMs").Int(std::max<int64_t>(d_.options.gap_ms, 0));
    // First and last are the ends in the track's own order, min and max the extremes of time; they
    // can differ where time steps back.
    j_.Key("firstMs").IntOrNull(Or(any_, picture_.first().ms));
    j_.Key("lastMs").IntOrNull(Or(any_, picture_.last().ms));
    j_.Key("minMs").IntOrNull(Or(any_, picture_.min_ms()));
    j_.Key("maxMs").IntOrNull(Or(any_, picture_.max_ms()));
    j_.Key("distanceM").Double(figures_.distance().metres());
    j_.Key("gapDistanceM").Double(figures_.distance().gap_metres());
    j_.Key("movingMs").Int(figures_.moving_ms());
    j_.Key("legs").UInt(figures_.legs());
    j_.Key("wildLegs").UInt(figures_.wild_legs());
    j_.Key("typicalKmh10").IntOrNull(figures_.SpeedAt(kTypicalPct));
    j_.Key("p95Kmh10").IntOrNull(figures_.SpeedAt(kHighestPct));
    j_.Key("fastestKmh10").IntOrNull(figures_.fastest_kmh10());
    j_.Key("fastestMs").IntOrNull(
        Or(figures_.fastest_kmh10().has_value(), figures_.fastest_ms()));
    j_.Key("glitches").UInt(d_.glitches);
    j_.Key("stops").UInt(figures_.stops().count());
    j_.Key("stopMs").Int(figures_.stops().total_ms());
    j_.Key("outOfRange").UInt(d_.left_out);
    j_.Key("linesNotMatched").UInt(dump.lines_without_data);
    j_.Key("lengthNotMatched").UInt(dump.lines_of_other_length);
    j_.EndObject();
  }

  // The points drawn, each list of values a VLQ string.
  void Track() {
    const std::vector<ThinPoint>& pts = picture_.points();
    const size_t n = pts.size();
    j_.Object();
    j_.Key("n").UInt(n);
    j_.Key("tolerances").Array();
    for (int k = 0; k < picture_.levels(); ++k) j_.Double(picture_.Tolerance(k));
    j_.EndArray();
    // Entry i of ms, lat, lon, level, rec and kmh belongs to the same point, as all of them walk
    // points() in order. lon is the longitude within one turn; the unwrapped one comes from adding
    // the turns written below.
    Deltas("ms", [](const ThinPoint& p) { return p.ms; });
    Deltas("lat", [](const ThinPoint& p) { return int64_t{p.lat}; });
    Deltas("lon", [](const ThinPoint& p) { return int64_t{p.lon}; });
    // Runs of turns: pairs (index, value) where it changes, each the
    // difference from the pair before, from (0, 0).
    j_.Key("turns").Vlq();
    int64_t index = 0, turns = 0;
    for (size_t i = 0; i < n; ++i) {
      // lon_u and lon differ by whole turns, so the division is exact. Turns of 0, 0, 1, 1, 0 give
      // the pairs (2, 1) and (2, -1); a track that stays in turn 0 gives an empty string.
      const int64_t t = (pts[i].lon_u - pts[i].lon) / kUnitsPerTurn;
      if (t == turns) continue;
      j_.VlqNumber(static_cast<int64_t>(i) - index).VlqNumber(t - turns);
      index = static_cast<int64_t>(i);
      turns = t;
    }
    j_.EndVlq();
    j_.Key("lines").Vlq();
    int64_t before = 0;
    for (size_t i = 0; i < n; ++i) {
      if (!pts[i].starts_line) continue;
      // The index of each point that starts a line, as the distance from the start before it:
      // starts at 0, 5 and 9 are written as 0, 5, 4.
      j_.VlqNumber(static_cast<int64_t>(i) - before);
      before = static_cast<int64_t>(i);
    }
    j_.EndVlq();
    j_.Key("level").Vlq();
    // The level goes out as it is, not as a difference.
    for (const ThinPoint& p : pts) j_.VlqChar(p.level);
    j_.EndVlq();
    Deltas("rec", [](const ThinPoint& p) { return static_cast<int64_t>(p.record); });
    Deltas("kmh", [](const ThinPoint& p) { return int64_t{p.kmh10}; });
    j_.EndObject();
  }

  // Member name: the values of the points drawn as a VLQ string of
  // differences, the first from 0.
  template <typename Value>
  void Deltas(const char* name, Value value) {
    j_.Key(name).Vlq();
    // Values 1000, 1250, 1240 become 1000, 250, -10. before starts anew for each member, so each
    // string can be read without the others.
    int64_t before = 0;
    for (const ThinPoint& p : picture_.points()) {
      const int64_t v = value(p);
      j_.VlqNumber(v - before);
      before = v;
    }
    j_.EndVlq();
  }

  // [lat, lonU, ms, record] of p, or null without points.
  void Mark(const TrackPoint& p, int64_t lon_u) {
    if (!any_) {
      j_.Null();
      return;
    }
    j_.Array().Int(p.lat).Int(lon_u).Int(p.ms).UInt(p.record).EndArray();
  }

  void Glitches() {
    j_.Object();
    j_.Key("count").UInt(d_.glitches);
    j_.Key("list").Array();
    // The count above covers all glitches and may exceed the length of this list. The last value
    // of a row is 1 for a glitch of time and 0 for every other kind.
    for (const Glitch& g : d_.listed) {
      j_.Array()
          .UInt(g.point.record)
          .Int(g.point.ms)
          .Int(g.point.lat)
          .Int(g.point.lon)
          .Int(g.kind == GlitchKind::kTime ? 1 : 0)
          .EndArray();
    }
    j_.EndArray();
    j_.EndObject();
  }

  void Stops() {
    const StopFinder& stops = figures_.stops();
    j_.Object();
    j_.Key("radiusM").Int(kStopRadiusM);
    j_.Key("minMs").Int(kStopMinMs);
    j_.Key("count").UInt(stops.count());
    j_.Key("totalMs").Int(stops.total_ms());
    j_.Key("list").Array();
    for (const Stop& s : stops.stops()) {
      j_.Array().Int(s.start_ms).Int(s.end_ms).Int(s.lat).Int(s.lon).EndArray();
    }
    j_.EndArray();
    j_.EndObject();
  }

  void Splits() {
    const TrackSplits& s = figures_.splits();
    j_.Object();
    SplitList("days", s.days(), s.day_count(), true);
    SplitList("segments", s.segments(), s.segment_count(), false);
    j_.Key("km").Object();
    j_.Key("count").UInt(s.km_count());
    j_.Key("list").Array();
    // A row carries no key: its position in the list tells which kilometre it is.
    for (const KmSplit& k : s.km()) j_.Array().Int(k.end_ms).Int(k.moving_ms).EndArray();
    j_.EndArray();
    j_.EndObject();
    j_.EndObject();
  }

  // Member name: {"count":..,"list":[..]} of splits, each with its key for
  // days.
  void SplitList(const char* name, const std::vector<Split>& v, uint64_t count, bool day) {
    j_.Key(name).Object();
    j_.Key("count").UInt(count);
    j_.Key("list").Array();
    for (const Split& p : v) {
      j_.Array();
      // The key comes first, so the other values of a day sit one place further on than those of a
      // segment.
      if (day) j_.Int(p.key);
      j_.Int(p.start_ms)
          .Int(p.end_ms)
          .Int(p.start_lat)
          .Int(p.start_lon)
          .Int(p.end_lat)
          .Int(p.end_lon)
          .Double(p.metres)
          .Int(p.moving_ms)
          .EndArray();
    }
    j_.EndArray();
    j_.EndObject();
  }

  // The rules of the speeds and the distance, and the chart's buckets.
  void Speed() {
    j_.Object();
    j_.Key("legMinMs").Int(kLegMinMs);
    j_.Key("legMinM").Int(kLegMinM);
    j_.Key("legMaxMs").Int(kLegMaxMs);
    j_.Key("movingKmh").Int(kMovingKmh);
    j_.Key("wildKmh").Int(kWildKmh);
    j_.Key("typicalPct").Int(kTypicalPct);
    j_.Key("highPct").Int(kHighestPct);
    j_.Key("distanceLegM").Int(kDistanceLegM);
    j_.Key("bucketMs").Int(figures_.bucket_ms());
    j_.Key("buckets").Vlq();
    int64_t key = 0;
    for (const ChartBucket& b : figures_.Series()) {
      // Four numbers for each bucket, of which only the key is a difference: keys 5 and 8 are
      // written as 5 and 3, while the speed, distance and moving time stand as they are.
      j_.VlqNumber(b.key - key).VlqNumber(b.kmh10).VlqNumber(b.dm).VlqNumber(b.moving_ms);
      key = b.key;
    }
    j_.EndVlq();
    j_.EndObject();
  }

  const ReportData& d_;
  JsonWriter& j_;
  const TrackPicture& picture_;
  // Not const, as Zone() takes the offsets by a reference that it can change.
  TrackFigures& figures_;
  const bool any_;
};

}  // namespace

void WriteReportData(const ReportData& d, JsonWriter* j) { DataWriter(d, j).Write(); }

}  // namespace conv
