/*
 * Gathers the map shapes and place names around a track, then writes them as one JSON value.
 * FindReportGeography() fills a ReportGeography from the geography file, stopping its lookups at
 * the first error, and WriteReportGeography() turns that result into JSON without looking anything
 * up. Shapes go out as differences in VLQ strings, and a place that was not found as null.
 */
#include "track/export/report_geography.h"

#include <algorithm>
#include <string_view>

namespace conv {

namespace {

// [name, country], or null.
void WritePlace(const std::optional<Place>& p, JsonWriter* j) {
  if (!p) {
    j->Null();
    return;
  }
  // country is read as exactly two characters, without relying on a terminator.
  j->Array().String(p->name).String(std::string_view(p->country, 2)).EndArray();
}

// {"lat":..,"lon":..,"ends":..} of shapes, each a VLQ string of differences.
void WriteShapes(const GeoShapes& shapes, JsonWriter* j) {
  j->Object();
  int64_t before = 0;
  j->Key("lat").Vlq();
  for (const GeoPoint& p : shapes.points) {
    j->VlqNumber(p.lat - before);
    before = p.lat;
  }
  j->EndVlq();
  before = 0;
  j->Key("lon").Vlq();
  for (const GeoPoint& p : shapes.points) {
    j->VlqNumber(p.lon - before);
    before = p.lon;
  }
  j->EndVlq();
  before = 0;
  j->Key("ends").Vlq();
  // The ends are positions in the list of points that all shapes share; ends of 4, 9 and 15 are
  // written as 4, 5, 6.
  for (size_t end : shapes.ends) {
    j->VlqNumber(static_cast<int64_t>(end) - before);
    before = static_cast<int64_t>(end);
  }
  j->EndVlq();
  j->EndObject();
}

}  // namespace

Status FindReportGeography(const Geography& geo, const TrackPicture& picture,
                           const std::vector<Split>& days, ReportGeography* out) {
  out->credit = geo.sources().credit;
  out->box = ViewBox(picture.extent());
  Status s = ViewShapes(geo, out->box, /*finer=*/true, &out->layers);
  if (s.ok()) s = geo.Places(out->box, kReportPlaces, &out->places);
  // Does nothing once s holds an error, so the calls below need no checks of their own and the
  // first error is the one returned. out may then be filled only in part.
  auto near = [&](int32_t lat, int64_t lon, std::optional<Place>* p) {
    if (s.ok()) s = NearPlace(geo, lat, lon, p);
  };
  near(picture.first().lat, picture.first().lon, &out->start);
  near(picture.last().lat, picture.last().lon, &out->end);
  // The map names the places of the heading too, in the track's frame.
  const std::pair<const std::optional<Place>*, int64_t> heading[] = {
      {&out->start, 0}, {&out->end, picture.last_lon_u() - picture.last().lon}};
  for (const auto& [p, turns] : heading) {
    if (!s.ok() || !*p) continue;
    Place q = **p;
    // Only the copy is moved by whole turns; start and end keep the longitude they were found
    // with.
    q.lon += turns;
    // Compared after the move, so a place already listed at the same spot is not added twice. When
    // start and end are one place in the same turn, the second finds the first.
    if (std::none_of(out->places.begin(), out->places.end(), [&](const Place& r) {
          return r.name == q.name && r.lat == q.lat && r.lon == q.lon;
        })) {
      out->places.push_back(q);
    }
  }
  // Sized before the lookups, so entry i belongs to days[i] even where no place is found.
  out->days.resize(days.size());
  for (size_t i = 0; i < days.size(); ++i) {
    near(days[i].start_lat, days[i].start_lon, &out->days[i].first);
    near(days[i].end_lat, days[i].end_lon, &out->days[i].second);
  }
  return s;
}

void WriteReportGeography(const ReportGeography& g, JsonWriter* j) {
  j->Object();
  j->Key("credit").String(g.credit);
  j->Key("box").Object();
  j->Key("south").Int(g.box.south);
  j->Key("north").Int(g.box.north);
  j->Key("west").Int(g.box.west);
  j->Key("east").Int(g.box.east);
  j->EndObject();
  j->Key("layers").Array();
  for (const ViewLayers& v : g.layers) {
    j->Object();
    j->Key("scale").Int(GeoLevelScale(v.level));
    j->Key("tolerance").Int(v.tolerance);
    j->Key("land");
    WriteShapes(v.layers.land, j);
    j->Key("coast");
    WriteShapes(v.layers.coast, j);
    j->Key("borders");
    WriteShapes(v.layers.borders, j);
    j->EndObject();
  }
  j->EndArray();
  j->Key("places").Array();
  for (const Place& p : g.places) {
    // kind is written as the number of its enumerator, so changing the order of that enum changes
    // what the page reads.
    j->Array()
        .String(p.name)
        .String(std::string_view(p.country, 2))
        .UInt(p.population)
        .Int(p.lat)
        .Int(p.lon)
        .Int(static_cast<int>(p.kind))
        .EndArray();
  }
  j->EndArray();
  j->Key("near").Object();
  j->Key("start");
  WritePlace(g.start, j);
  j->Key("end");
  WritePlace(g.end, j);
  j->Key("days").Array();
  // Each day is a pair in which either side can be null, so positions match the days listed.
  for (const auto& [start, end] : g.days) {
    j->Array();
    WritePlace(start, j);
    WritePlace(end, j);
    j->EndArray();
  }
  j->EndArray();
  j->EndObject();
  j->EndObject();
}

}  // namespace conv
