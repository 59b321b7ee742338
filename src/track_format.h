// The export formats of conv-track and the options of an export.
//
//   name      extension  content
//   gpx       .gpx       GPX 1.1: one trk, a trkseg per segment
//   geojson   .geojson   GeoJSON: one LineString or MultiLineString Feature
//   csv       .csv       CSV: UTC time, local time, latitude, longitude
//   svg       .svg       a picture of the track, colour running with time

#ifndef CONV_TRACK_FORMAT_H_
#define CONV_TRACK_FORMAT_H_

#include <cstdint>
#include <string_view>

#include <cctz/time_zone.h>

namespace conv {

enum class TrackFormat { kGpx, kGeoJson, kCsv, kSvg };

// Sets *f to the format called name ("gpx", "geojson", "csv" or "svg",
// lower case only); false, leaving *f alone, for any other name.
bool ParseTrackFormat(std::string_view name, TrackFormat* f);

// The format's name, as ParseTrackFormat takes it.
std::string_view TrackFormatName(TrackFormat f);

// The usual file name extension, with its dot: ".gpx", ".geojson", ...
std::string_view TrackExtension(TrackFormat f);

// A track is split into segments where time goes backwards, or where it
// moves on by more than the gap (5 minutes unless set).
constexpr int64_t kDefaultGapMs = 5 * 60 * 1000;

struct TrackOptions {
  TrackFormat format = TrackFormat::kGpx;
  // Two successive points whose instants differ by more than gap_ms
  // milliseconds fall into different segments; equal instants never split.
  // A negative gap counts as 0.
  int64_t gap_ms = kDefaultGapMs;
  // The zone of the CSV's local time column (UTC by default).
  cctz::time_zone zone;
};

}  // namespace conv

#endif  // CONV_TRACK_FORMAT_H_
