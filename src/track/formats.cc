#include "track/formats.h"

#include "track/export.h"

namespace conv {

namespace {

constexpr TrackFormat kFormats[] = {
    // GPX 1.1, a trkseg a segment
    {"gpx", ".gpx", false, false, MakeGpxWriter},
    // a (Multi)LineString Feature; its times kept aside
    {"geojson", ".geojson", false, true, MakeGeoJsonWriter},
    // UTC and local time, position
    {"csv", ".csv", false, false, MakeCsvWriter},
    // a picture, colour by time
    {"svg", ".svg", true, false, MakeSvgWriter},
    // a gx:Track a segment, with times; a long segment's coordinates kept aside
    {"kml", ".kml", false, true, MakeKmlWriter},
    // a report: map, speeds, summary
    {"html", ".html", true, false, MakeHtmlWriter},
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
