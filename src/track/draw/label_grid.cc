/*
 * Decides which place names fit on a track's picture and on which side of their dots they go.
 * PlaceLabels() first marks the cells under the track and the fixed drawings, then goes through
 * the places in their given order, testing with Free() and marking with Take(), so an earlier
 * place keeps its room against a later one.
 */
#include "track/draw/label_grid.h"

#include <algorithm>

namespace conv {

namespace {

// The characters of UTF-8 text.
size_t Utf8Count(std::string_view s) {
  // Continuation bytes have the form 10xxxxxx and are left out, so the two bytes of "é" count as
  // one character.
  size_t n = 0;
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

}  // namespace

LabelGrid::LabelGrid() : taken_(kCols * kRows, false) {}

void LabelGrid::Take(double x0, double y0, double x1, double y1) {
  // The cell range is clamped to the grid, so a box partly off the map marks just the cells inside
  // it.
  for (int r = std::max(0, static_cast<int>(y0) / kLabelCell);
       r <= std::min(kRows - 1, static_cast<int>(y1) / kLabelCell); ++r) {
    for (int c = std::max(0, static_cast<int>(x0) / kLabelCell);
         c <= std::min(kCols - 1, static_cast<int>(x1) / kLabelCell); ++c) {
      taken_[r * kCols + c] = true;
    }
  }
}

bool LabelGrid::Free(double x0, double y0, double x1, double y1) const {
  // Unlike Take(), this refuses a box that reaches off the map instead of clamping it, so a name
  // that would cross the edge is turned down.
  if (x0 < 0 || y0 < 0 || x1 >= kPictureWidth || y1 >= kPictureHeight) return false;
  for (int r = static_cast<int>(y0) / kLabelCell; r <= static_cast<int>(y1) / kLabelCell; ++r) {
    for (int c = static_cast<int>(x0) / kLabelCell; c <= static_cast<int>(x1) / kLabelCell;
         ++c) {
      if (taken_[r * kCols + c]) return false;
    }
  }
  return true;
}

std::vector<PlaceLabel> PlaceLabels(const Frame& f, const std::vector<ThinPoint>& track,
                                    const std::vector<Place>& places, size_t max) {
  LabelGrid grid;
  for (const ThinPoint& p : track) {
    const double x = f.X(p.lon_u), y = f.Y(p.lat);
    grid.Take(x - 3, y - 3, x + 3, y + 3);
  }
  // The scale bar, the arrow and the marks.
  grid.Take(0, kPictureHeight - 40, 260, kPictureHeight);
  grid.Take(kPictureWidth - 40, 0, kPictureWidth, 50);
  std::vector<PlaceLabel> out;
  for (const Place& place : places) {
    if (out.size() == max) break;
    const double x = f.X(place.lon), y = f.Y(place.lat);
    const int size = place.population >= 1000000 ? 15 : place.population >= 100000 ? 13 : 11;
    // Ten characters at size 11 come to 0.6 * 11 * 10 = 66 pixels.
    const double width = 0.6 * size * static_cast<double>(Utf8Count(place.name));
    if (!grid.Free(x - 3, y - 3, x + 3, y + 3)) continue;
    double x0 = x + 5;
    const double y0 = y - size * 0.5, y1 = y + size * 0.5;
    if (!grid.Free(x0, y0, x0 + width, y1)) {
      x0 = x - 5 - width;
      if (!grid.Free(x0, y0, x0 + width, y1)) continue;
    }
    // One box spans the dot and the name, whichever side the name took.
    grid.Take(std::min(x - 3, x0), y0, std::max(x + 3, x0 + width), y1);
    out.push_back(PlaceLabel{&place, x, y, x0, size});
  }
  return out;
}

}  // namespace conv
