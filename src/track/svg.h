// The SVG picture of a track, and the pieces of its text.
//
// The page is kSvgWidth x kSvgHeight: a map area with a margin, and a
// caption band below it. The map is an equirectangular projection scaled by
// the cosine of the middle latitude, north up, fitted to the map area and
// centred. Lines are coloured by time from blue to red along a gradient,
// in kSvgColours steps of one path each, the earliest drawn first; segments
// are drawn apart; a circle marks the start and a square the end. A scale bar
// of a round length sits at the bottom left of the map, and the caption gives
// the first and last time, the number of points and the length of the track
// (the great-circle sum of the steps within segments).
//
// The picture's size depends on the picture, not on the track: TrackThinner
// keeps at most TrackThinner::kDefaultMaxKept points, thinned at the end to
// half a pixel, and each costs at most a few bytes of path text: a few
// million points give at most about 2 MB.

#ifndef CONV_TRACK_SVG_H_
#define CONV_TRACK_SVG_H_

#include <cstdint>
#include <string>

namespace conv {

constexpr int kSvgWidth = 1000;
constexpr int kSvgMapHeight = 800;  // the map area, margin included
constexpr int kSvgHeight = kSvgMapHeight + 70;
constexpr int kSvgMargin = 40;
constexpr int kSvgColours = 64;

// The longest length of the form 1, 2 or 5 times a power of ten metres that
// is at most metres; 1 for anything below.
int64_t RoundScaleLength(double metres);

// "850 m" (whole metres below 1 km), "12.35 km" (two decimals above).
std::string DistanceText(double metres);

// Lengths from RoundScaleLength(): "500 m", "2 km".
std::string ScaleText(int64_t metres);

}  // namespace conv

#endif  // CONV_TRACK_SVG_H_
