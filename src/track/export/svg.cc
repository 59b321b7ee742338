// The SVG picture of a track.
//
// The page is kPictureWidth x kSvgHeight: the map area of the picture
// (picture.h: projection, unwrapped longitudes, colours, thinning), with
// the geography under the track when there is one, and a caption band
// below it (svg_caption.h). Lines are coloured by time, in kPictureColours
// steps of one path each, the earliest drawn first; segments are drawn
// apart; a circle marks the start and a square the end. A scale bar of a
// round length sits at the bottom left of the map (svg_elements.h), and
// the largest places are named where their names overlap neither each
// other nor the track (label_grid.h). The glitches are left out of all of
// the picture: its extent, points, colours and marks.
//
// The picture's size depends on the picture, not on the track: TrackThinner
// keeps at most TrackThinner::kDefaultMaxKept points, thinned at the end to
// half a pixel, and each costs at most a few bytes of path text: a few
// million points give at most about 2 MB.

#include <optional>
#include <string>
#include <vector>

#include "track/analysis/distance.h"
#include "track/draw/geography.h"
#include "track/draw/label_grid.h"
#include "track/draw/map_view.h"
#include "track/draw/picture.h"
#include "track/export/export.h"
#include "track/export/svg_caption.h"
#include "track/export/svg_elements.h"

namespace conv {

namespace {

// The most places named.
constexpr size_t kSvgPlaces = 24;

class SvgWriter : public PictureExport {
 public:
  SvgWriter(const TrackOptions& o, BlockWriter* output)
      : PictureExport(o, output), out_(kTrackPiece) {}

 private:
  Status Points(const TrackBatch& b) override {
    picture_.Add(b.points.data(), b.points.size());
    distance_.Add(b.points.data(), b.points.size());
    return Status::OK();
  }

  Status End(const DumpSummary& /*dump*/) override {
    if (picture_.count() > 0) {
      picture_.Finish();
      LoadGeography(picture_.frame());
    }
    const bool geography = !view_.empty();
    SvgHead(geography ? &options_.geography->sources().credit : nullptr, &out_);
    const SvgCaption caption{picture_, distance_, glitches(), near_, options_.from_ms,
                             options_.to_ms};
    if (picture_.count() == 0) {
      SvgNoPoints(&out_);
    } else {
      const Frame& f = picture_.frame();
      if (geography) SvgGeography(view_.front().layers, f, &out_);
      SvgTrack(picture_, &out_);
      SvgMarkers(picture_, &out_);
      if (geography) SvgPlaces(PlaceLabels(f, picture_.points(), places_, kSvgPlaces), &out_);
      SvgScaleBar(f, &out_);
    }
    WriteSvgCaption(caption, &out_);
    out_.Append("</svg>\n");
    // The whole picture at once: all the memory that making it takes is
    // taken before its first byte goes out.
    output_->Put(out_.data(), out_.held().size());
    return Status::OK();
  }

  // The land, coasts, borders and places within the map area, when there
  // is geography; a damaged file is reported and drawn without.
  void LoadGeography(const Frame& f) {
    const Geography* geo = options_.geography.get();
    if (geo == nullptr) return;
    const GeoBox box = FrameBox(f);
    Status s = ViewShapes(*geo, box, /*finer=*/false, &view_);
    if (s.ok()) s = geo->Places(box, kSvgPlaces * 4, &places_);
    std::optional<Place> start, end;
    if (s.ok()) s = NearPlace(*geo, picture_.first().lat, picture_.first().lon, &start);
    if (s.ok()) s = NearPlace(*geo, picture_.last().lat, picture_.last().lon, &end);
    if (!s.ok()) {
      view_.clear();
      places_.clear();
      if (options_.geography_failure != nullptr) *options_.geography_failure = s;
      return;
    }
    near_ = NearText(start, end);
  }

  ExportBuffer out_;  // the page, kept whole
  TrackPicture picture_;
  TrackDistance distance_;
  std::vector<ViewLayers> view_;  // the geography, when there is one
  std::vector<Place> places_;
  std::string near_;  // where the track began and ended
};

}  // namespace

std::unique_ptr<FormatWriter> MakeSvgWriter(const TrackOptions& o, BlockWriter* output) {
  return std::make_unique<SvgWriter>(o, output);
}

}  // namespace conv
