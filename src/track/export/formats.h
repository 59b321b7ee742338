// The export formats of conv-track, one row each in one table, and the
// options of an export.

#ifndef CONV_TRACK_EXPORT_FORMATS_H_
#define CONV_TRACK_EXPORT_FORMATS_H_

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <cctz/time_zone.h>

#include "block_writer.h"
#include "conversion.h"
#include "status.h"
#include "track/segments.h"

namespace conv {

class Geography;
class MbTiles;

struct TrackOptions {
  // Two successive points whose instants differ by more than gap_ms
  // milliseconds fall into different segments; equal instants never split.
  // A negative gap counts as 0.
  int64_t gap_ms = kDefaultGapMs;
  // The window of time taken: records from from_ms up to, not including,
  // to_ms (milliseconds since 1970-01-01 00:00:00 UTC).
  int64_t from_ms = INT64_MIN;
  int64_t to_ms = INT64_MAX;
  // Leave the glitches (glitches.h) out of GPX, GeoJSON, CSV and KML too.
  bool drop_glitches = false;
  // The geography to draw under the picture and the report, if any; and
  // where their look-ups report a damaged geography file, which they then
  // draw without (the caller says so once the conversion is over).
  std::shared_ptr<const Geography> geography;
  std::shared_ptr<Status> geography_failure;
  // For the report: map tiles from tiles_url, an http or https address with
  // {z}, {x} and {y} (command_line.h checks it), credited with
  // tiles_credit; none when empty. tiles_origin is the address's scheme,
  // host and port ("https://tile.example.org"), which the report's page lets
  // its images come from.
  std::string tiles_url;
  std::string tiles_credit;
  std::string tiles_origin;
  // Or map tiles from tiles_file, an MBTiles file (as typed) that the
  // report's page holds the tiles of, the file opened as mbtiles; and
  // where the report says what it left out of them (page_tiles.h's
  // TileNotes), for the caller to report once the conversion is over.
  std::string tiles_file;
  std::shared_ptr<MbTiles> mbtiles;
  std::shared_ptr<std::vector<std::string>> tiles_notes;
  // The zone of local times (the CSV's local time column, the report's):
  // UTC by default.
  cctz::time_zone zone;
  // For the HTML report: the zone's name (LoadLocalZone's label), and the
  // dump's path as typed.
  std::string zone_label = "UTC";
  std::string dump_name;
};

// What a format keeps aside while it writes, in memory up to 512 KiB and in a
// temporary file beyond that (see TMPDIR in the manual).
enum class TextAside {
  kNone,
  kLongSegment,  // the text of a segment still open (KML)
  kTrack,        // text of the whole track (GeoJSON's times)
};

struct TrackFormat {
  std::string_view name;       // as -f takes it, lower case
  std::string_view extension;  // of the default output name, with its dot
  // A picture draws the track on a map (with the geography), once the whole
  // dump has been read, and leaves the glitches out always; the other
  // formats write the text of their points, while they are prepared unless
  // the glitches are left out.
  bool picture;
  TextAside aside;
  // Makes the format's writer (export.h), writing to output.
  std::unique_ptr<FormatWriter> (*make)(const TrackOptions& o, BlockWriter* output);
};

// Every format, the default (GPX) first.
std::span<const TrackFormat> TrackFormats();

// The format called name, or null.
const TrackFormat* FindTrackFormat(std::string_view name);

// The formats' names for a message: "gpx, geojson, csv, svg, kml or html".
std::string TrackFormatNames();

// The export in format f with options o, as the driver takes it.
Formats TrackExport(const TrackFormat& f, const TrackOptions& o);

}  // namespace conv

#endif  // CONV_TRACK_EXPORT_FORMATS_H_
