// Where the names of places go on the picture of a track: the map area in
// cells of kLabelCell pixels, each taken by the track, the scale bar, the
// north arrow or a name already placed; a place gets its dot and its name
// where they take no cell that is taken.

#ifndef CONV_TRACK_DRAW_LABEL_GRID_H_
#define CONV_TRACK_DRAW_LABEL_GRID_H_

#include <cstddef>
#include <string_view>
#include <vector>

#include "track/draw/geography.h"
#include "track/draw/picture.h"
#include "track/draw/thin.h"

namespace conv {

constexpr int kLabelCell = 8;  // pixels

class LabelGrid {
 public:
  LabelGrid();

  // Takes the cells that the box from x0, y0 to x1, y1 touches.
  void Take(double x0, double y0, double x1, double y1);
  // Whether the box lies within the map area and touches no cell taken.
  bool Free(double x0, double y0, double x1, double y1) const;

 private:
  static constexpr int kCols = kPictureWidth / kLabelCell;
  static constexpr int kRows = kPictureHeight / kLabelCell;
  std::vector<bool> taken_;
};

// A place named on the picture: its dot at x, y, its name from x0 on, in a
// font of size pixels.
struct PlaceLabel {
  const Place* place;
  double x, y, x0;
  int size;
};

// The names of places on the picture, at most max of them, in the order of
// places (the largest first): each where its dot and its name overlap
// neither the track drawn, nor the scale bar and the north arrow, nor
// another name; the name right of its dot, or else left of it. A name is
// about 0.6 of its font size a character wide (the sans-serif faces).
std::vector<PlaceLabel> PlaceLabels(const Frame& f, const std::vector<ThinPoint>& track,
                                    const std::vector<Place>& places, size_t max);

}  // namespace conv

#endif  // CONV_TRACK_DRAW_LABEL_GRID_H_
