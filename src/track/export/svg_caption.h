// The caption band of the SVG picture (svg.cc), below the map area: the
// first and last time; the number of points ("1 point", "514,800
// points"), the distance of the track (distance.h) and the distance across
// its gaps ("+ 16.48 km across 1 gap", left out where it would read "+ 0
// m"), as DistanceText writes them, and the
// glitches left out ("6 glitches left out"), where there are any; where
// the track began and ended, as far as places name them; the window of
// time taken, when one was chosen; and the legend of the colours by time.
// A picture without points says "0 points", the glitches and the window.

#ifndef CONV_TRACK_EXPORT_SVG_CAPTION_H_
#define CONV_TRACK_EXPORT_SVG_CAPTION_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "track/analysis/distance.h"
#include "track/draw/geography.h"
#include "track/draw/picture.h"
#include "track/export/text.h"

namespace conv {

// "850 m" (whole metres below 999.5 m), "1.00 km", "12.35 km", "4,959.84
// km" (kilometres with two decimals from 999.5 m on, thousands separated
// by commas).
std::string DistanceText(double metres);

// "514,800": a count with its thousands separated by commas.
std::string CountText(uint64_t n);

// "Near Wien, AT", "From near Wien, AT to near Linz, AT", "To near Linz,
// AT": where a track began and ended, as far as places name them; empty
// when none does.
std::string NearText(const std::optional<Place>& start, const std::optional<Place>& end);

// What the caption tells.
struct SvgCaption {
  const TrackPicture& picture;  // finished
  const TrackDistance& distance;
  uint64_t glitches;      // left out
  std::string_view near;  // NearText(), or empty
  int64_t from_ms, to_ms;  // the window (TrackOptions')
};

void WriteSvgCaption(const SvgCaption& c, ExportBuffer* out);

}  // namespace conv

#endif  // CONV_TRACK_EXPORT_SVG_CAPTION_H_
