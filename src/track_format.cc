/*
 * Translates between track formats, their names and their file name extensions, with one table
 * serving both directions.
 */
#include "track_format.h"

namespace conv {

namespace {

struct Entry {
  TrackFormat format;
  std::string_view name;
  std::string_view extension;
};

// The views point at string literals, so those handed out stay valid for the whole run.
constexpr Entry kFormats[] = {
    {TrackFormat::kGpx, "gpx", ".gpx"},
    {TrackFormat::kGeoJson, "geojson", ".geojson"},
    {TrackFormat::kCsv, "csv", ".csv"},
    {TrackFormat::kSvg, "svg", ".svg"},
};

const Entry& Find(TrackFormat f) {
  for (const Entry& e : kFormats) {
    if (e.format == f) return e;
  }
  // A value not in the table counts as the first entry, so GPX has to stay first.
  return kFormats[0];
}

}  // namespace

bool ParseTrackFormat(std::string_view name, TrackFormat* f) {
  for (const Entry& e : kFormats) {
    if (e.name == name) {
      *f = e.format;
      return true;
    }
  }
  return false;
}

std::string_view TrackFormatName(TrackFormat f) { return Find(f).name; }

std::string_view TrackExtension(TrackFormat f) { return Find(f).extension; }

}  // namespace conv
