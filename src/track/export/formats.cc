#include "track/export/formats.h"

#include "track/export/export.h"

namespace conv {

namespace {

constexpr TrackFormat kFormats[] = {
    // GPX 1.1, a trkseg a segment
    {"gpx", ".gpx", false, TextAside::kNone, MakeGpxWriter},
    // a (Multi)LineString Feature; its times kept aside
    {"geojson", ".geojson", false, TextAside::kTrack, MakeGeoJsonWriter},
    // UTC and local time, position
    {"csv", ".csv", false, TextAside::kNone, MakeCsvWriter},
    // a picture, colour by time
    {"svg", ".svg", true, TextAside::kNone, MakeSvgWriter},
    // a gx:Track a segment, with times; a long segment's coordinates kept aside
    {"kml", ".kml", false, TextAside::kLongSegment, MakeKmlWriter},
    // a report: map, speeds, summary
    {"html", ".html", true, TextAside::kNone, MakeHtmlWriter},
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
