#include "track/formats.h"

#include "track/export.h"

namespace conv {

namespace {

//   name       extension   content
constexpr TrackFormat kFormats[] = {
    {"gpx", ".gpx", MakeGpxWriter},              // GPX 1.1, a trkseg a segment
    {"geojson", ".geojson", MakeGeoJsonWriter},  // a (Multi)LineString Feature
    {"csv", ".csv", MakeCsvWriter},              // UTC and local time, position
    {"svg", ".svg", MakeSvgWriter},              // a picture, colour by time
    {"kml", ".kml", MakeKmlWriter},              // a gx:Track a segment, with times
    {"html", ".html", MakeHtmlWriter},           // a report: map, speeds, summary
};

}  // namespace

std::span<const TrackFormat> TrackFormats() { return kFormats; }

const TrackFormat* FindTrackFormat(std::string_view name) {
  for (const TrackFormat& f : kFormats) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

std::string TrackFormatNames() {
  std::string names;
  const size_t n = std::size(kFormats);
  for (size_t i = 0; i < n; ++i) {
    if (i > 0) names += i + 1 == n ? " or " : ", ";
    names += kFormats[i].name;
  }
  return names;
}

Formats TrackExport(const TrackFormat& f, const TrackOptions& o) {
  return [&f, o](BlockWriter* output) { return f.make(o, output); };
}

}  // namespace conv
