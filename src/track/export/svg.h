// The SVG picture of a track, and the pieces of its text.
//
// The page is kPictureWidth x kSvgHeight: the map area of the picture
// (picture.h: projection, unwrapped longitudes, colours, thinning) and a
// caption band below it. Lines are coloured by time, in kPictureColours
// steps of one path each, the earliest drawn first; segments are drawn
// apart; a circle marks the start and a square the end. A scale bar of a
// round length sits at the bottom left of the map. The caption gives the
// first and last time; the number of points ("1 point", "514,800
// points"), the distance of the track (distance.h) and the distance across
// its gaps ("+ 16.48 km across 1 gap", left out where it would read "+ 0
// m"), as DistanceText writes them, and the
// glitches left out ("6 glitches left out"), where there are any; and the
// window of time taken, when one was chosen. The glitches are left out of
// all of the picture: its extent, points, colours and marks.
//
// The picture's size depends on the picture, not on the track: TrackThinner
// keeps at most TrackThinner::kDefaultMaxKept points, thinned at the end to
// half a pixel, and each costs at most a few bytes of path text: a few
// million points give at most about 2 MB.

#ifndef CONV_TRACK_EXPORT_SVG_H_
#define CONV_TRACK_EXPORT_SVG_H_

#include <cstdint>
#include <string>

#include "track/draw/picture.h"

namespace conv {

// The map area (kPictureHeight) and the caption band.
constexpr int kSvgHeight = kPictureHeight + 110;

// The longest length of the form 1, 2 or 5 times a power of ten metres that
// is at most metres; 1 for anything below.
int64_t RoundScaleLength(double metres);

// "850 m" (whole metres below 999.5 m), "1.00 km", "12.35 km", "4,959.84
// km" (kilometres with two decimals from 999.5 m on, thousands separated
// by commas).
std::string DistanceText(double metres);

// "514,800": a count with its thousands separated by commas.
std::string CountText(uint64_t n);

// Lengths from RoundScaleLength(): "500 m", "2 km".
std::string ScaleText(int64_t metres);

}  // namespace conv

#endif  // CONV_TRACK_EXPORT_SVG_H_
