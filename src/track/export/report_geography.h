// The geography of the HTML report (report/report-data.md, `geography`):
// the land, coasts, borders and places around the track at the levels of
// detail that the report's map zooms through (map_view.h), and the places
// that name where the track began and ended and where its days did.

#ifndef CONV_TRACK_EXPORT_REPORT_GEOGRAPHY_H_
#define CONV_TRACK_EXPORT_REPORT_GEOGRAPHY_H_

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "status.h"
#include "track/analysis/splits.h"
#include "track/draw/geography.h"
#include "track/draw/map_view.h"
#include "track/draw/picture.h"
#include "track/export/json.h"

namespace conv {

// The most places that the report may name.
constexpr size_t kReportPlaces = 300;

struct ReportGeography {
  std::string credit;
  GeoBox box;
  std::vector<ViewLayers> layers;  // coarsest first
  // Largest first, then those of start and end that are not among them.
  std::vector<Place> places;
  std::optional<Place> start, end;
  // Where each day listed began and ended.
  std::vector<std::pair<std::optional<Place>, std::optional<Place>>> days;
};

// Looks up the geography of a finished picture with points, and of the
// days listed; the error of a file found damaged.
Status FindReportGeography(const Geography& geo, const TrackPicture& picture,
                           const std::vector<Split>& days, ReportGeography* out);

// Writes g as the data block's `geography` value.
void WriteReportGeography(const ReportGeography& g, JsonWriter* j);

}  // namespace conv

#endif  // CONV_TRACK_EXPORT_REPORT_GEOGRAPHY_H_
