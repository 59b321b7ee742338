// The data block of the HTML report: one JSON object that the page draws
// everything from, written from the picture (picture.h), the figures
// (figures.h), the glitches listed and the geography
// (report_geography.h). report/report-data.md describes it member by
// member, with the rules of its figures; a member is one line of
// WriteReportData() or of the part of it that writes its object.

#ifndef CONV_TRACK_EXPORT_REPORT_DATA_H_
#define CONV_TRACK_EXPORT_REPORT_DATA_H_

#include <cstddef>
#include <cstdint>
#include <span>

#include "conversion.h"
#include "track/analysis/figures.h"
#include "track/analysis/glitches.h"
#include "track/draw/picture.h"
#include "track/draw/tile_choice.h"
#include "track/export/formats.h"
#include "track/export/json.h"
#include "track/export/report_geography.h"

namespace conv {

// The most glitches that the report lists, one by one.
constexpr size_t kListedGlitches = 500;
// The most changes of the zone's offset that the report lists.
constexpr size_t kMaxTransitions = 1000;
// The levels of detail of the map.
constexpr int kReportLevels = 4;

// What the data block is written from, the picture and the figures
// finished.
struct ReportData {
  const TrackOptions& options;
  const DumpSummary& dump;
  const TrackPicture& picture;  // with kReportLevels
  TrackFigures& figures;        // its zone's offsets are looked up
  std::span<const Glitch> listed;  // the first kListedGlitches, in order
  uint64_t glitches;               // left out, all of them
  uint64_t left_out;               // records out of range
  const ReportGeography* geography;  // null without
  const TileChoice* tiles;           // from options.mbtiles; null without
};

void WriteReportData(const ReportData& d, JsonWriter* j);

}  // namespace conv

#endif  // CONV_TRACK_EXPORT_REPORT_DATA_H_
