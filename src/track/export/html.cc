// The HTML report of a track: one page that opens in a browser without
// network, drawing the map, the speed chart and the summary from one block
// of JSON data. The page is kReportHead, the data (report_data.h),
// kReportTail (report_page.h, built from report/); report-data.md there
// describes the data block member by member, with the rules of its figures.
//
// The data holds the picture (picture.h: frame, colours, thinned points,
// at most TrackThinner::kDefaultMaxKept) and the figures over all the
// points (figures.h), so the report's size depends on the picture, not on
// the dump: about 3 MB at most. The whole page is made in memory and handed
// to the output at once, so that it takes all the memory it needs before its
// first byte goes out. The table of formats (formats.h) makes the writer,
// MakeHtmlWriter() (export.h).

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "report_page.h"
#include "track/analysis/figures.h"
#include "track/draw/picture.h"
#include "track/draw/tile_choice.h"
#include "track/export/export.h"
#include "track/export/json.h"
#include "track/export/page_tiles.h"
#include "track/export/report_data.h"
#include "track/export/report_geography.h"

namespace conv {

namespace {

// Where the page's Content-Security-Policy says where images may come from.
constexpr char kImagesFromData[] = "img-src data:";

class HtmlWriter : public PictureExport {
 public:
  HtmlWriter(const TrackOptions& o, BlockWriter* output)
      : PictureExport(o, output), picture_(kReportLevels), figures_(o.zone) {
    listed_.reserve(kListedGlitches);
  }

 private:
  Status Points(const TrackBatch& b) override {
    picture_.Add(b.points.data(), b.points.size());
    legs_.clear();
    figures_.Add(b.points.data(), b.points.size(), &legs_);
    SetSpeeds();
    return Status::OK();
  }

  // Gives the points drawn the speeds of the legs just closed, from the
  // last backwards: each leg's records run from after its anchor's to its
  // end's, and the points drawn come in the order of their records.
  void SetSpeeds() {
    std::vector<ThinPoint>& drawn = picture_.points();
    size_t k = drawn.size();
    for (auto leg = legs_.rbegin(); leg != legs_.rend(); ++leg) {
      while (k > 0 && drawn[k - 1].record > leg->to_record) --k;
      while (k > 0 && drawn[k - 1].record > leg->from_record) drawn[--k].kmh10 = leg->kmh10;
    }
  }

  void Glitches(const Glitch* g, size_t n) override {
    n = std::min(n, kListedGlitches - listed_.size());
    listed_.insert(listed_.end(), g, g + n);
  }

  Status End(const DumpSummary& dump) override {
    picture_.Finish();
    figures_.Finish();
    const std::unique_ptr<ReportGeography> geography = FindGeography();
    // The map tiles from a file that the page holds.
    TileChoice tiles;
    if (options_.mbtiles != nullptr) {
      if (Status s = ChooseTiles(*options_.mbtiles, picture_, kTilesBoundBytes, &tiles);
          !s.ok()) {
        return s;
      }
      if (options_.tiles_notes != nullptr) {
        *options_.tiles_notes = TileNotes(kTilesBoundBytes, tiles);
      }
    }
    // Room for the page: about twelve bytes a point drawn for most tracks
    // (up to a few dozen, for which the buffer grows), the lists and the
    // tiles.
    ExportBuffer page(kReportHead.size() + kReportTail.size() + (512 << 10) +
                      picture_.points().size() * 16 + tiles.page_bytes);
    Head(&page);
    JsonWriter j(&page);
    WriteReportData({.options = options_,
                     .dump = dump,
                     .picture = picture_,
                     .figures = figures_,
                     .listed = listed_,
                     .glitches = glitches(),
                     .left_out = left_out(),
                     .geography = geography.get(),
                     .tiles = options_.mbtiles != nullptr ? &tiles : nullptr},
                    &j);
    page.Append(kReportTail);
    // The whole page at once: all the memory that making it takes is taken
    // before its first byte goes out.
    output_->Put(page.data(), page.held().size());
    return Status::OK();
  }

  // The page's head; with map tiles, its Content-Security-Policy lets images
  // come from their origin too (an origin that TilesOrigin() checked holds
  // nothing but a scheme, a host and a port).
  void Head(ExportBuffer* page) {
    const std::string& origin = options_.tiles_origin;
    const size_t at = kReportHead.find(kImagesFromData);
    if (options_.tiles_url.empty() || origin.empty() || at == std::string_view::npos) {
      page->Append(kReportHead);
      return;
    }
    const size_t end = at + std::strlen(kImagesFromData);
    page->Append(kReportHead.substr(0, end));
    page->Append(" ");
    page->Append(origin);
    page->Append(kReportHead.substr(end));
  }

  // The geography around the track; none without points or geography, or
  // when the file turns out damaged (reported).
  std::unique_ptr<ReportGeography> FindGeography() {
    if (options_.geography == nullptr || picture_.count() == 0) return nullptr;
    auto g = std::make_unique<ReportGeography>();
    const Status s =
        FindReportGeography(*options_.geography, picture_, figures_.splits().days(), g.get());
    if (s.ok()) return g;
    if (options_.geography_failure != nullptr) *options_.geography_failure = s;
    return nullptr;
  }

  TrackPicture picture_;
  TrackFigures figures_;
  std::vector<SpeedLeg> legs_;  // closed in a batch
  std::vector<Glitch> listed_;  // the first kListedGlitches
};

}  // namespace

std::unique_ptr<FormatWriter> MakeHtmlWriter(const TrackOptions& o, BlockWriter* output) {
  return std::make_unique<HtmlWriter>(o, output);
}

}  // namespace conv
