// The elements of the SVG picture of a track (svg.cc), each appended to the
// buffer that keeps the page, in page coordinates of the picture's frame
// (picture.h), with one decimal.

#ifndef CONV_TRACK_EXPORT_SVG_ELEMENTS_H_
#define CONV_TRACK_EXPORT_SVG_ELEMENTS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "track/draw/geography.h"
#include "track/draw/label_grid.h"
#include "track/draw/picture.h"
#include "track/export/text.h"

namespace conv {

// The map area (kPictureHeight) and the caption band.
constexpr int kSvgHeight = kPictureHeight + 110;

// A page coordinate in tenths of a pixel, with one decimal: "123.4".
char* PutTenths(char* out, int64_t tenths);
// v rounded to a tenth, the same way.
std::string SvgNumber(double v);

// s as XML text: &, < and > escaped (s is UTF-8 without control
// characters).
std::string XmlText(std::string_view s);

// The longest length of the form 1, 2 or 5 times a power of ten metres that
// is at most metres; 1 for anything below.
int64_t RoundScaleLength(double metres);

// Lengths from RoundScaleLength(): "500 m", "2 km".
std::string ScaleText(int64_t metres);

// The page's head and the map area's background: the sea's colour with
// geography, credited in the description (credit), a grey without (credit
// null).
void SvgHead(const std::string* credit, ExportBuffer* out);

// "No points", in the middle of the map area.
void SvgNoPoints(ExportBuffer* out);

// Land filled (its rings by the even-odd rule), then coasts and borders.
void SvgGeography(const GeoLayers& g, const Frame& f, ExportBuffer* out);

// The track: one path per colour step, drawn in order of time; each run of
// successive edges of the step is a subpath, and a line of a single point
// is a dot (a subpath of zero length with round caps).
void SvgTrack(const TrackPicture& picture, ExportBuffer* out);

// A circle at the start and a square at the end.
void SvgMarkers(const TrackPicture& picture, ExportBuffer* out);

// The scale bar at the bottom left, of a round length, and the north
// arrow.
void SvgScaleBar(const Frame& f, ExportBuffer* out);

// The places named, each a dot and its name, and the geography's credit.
void SvgPlaces(const std::vector<PlaceLabel>& labels, ExportBuffer* out);

}  // namespace conv

#endif  // CONV_TRACK_EXPORT_SVG_ELEMENTS_H_
