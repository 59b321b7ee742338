// conv-track: exports the track in a hex dump of position records as GPX,
// GeoJSON, CSV, KML, an SVG picture or an HTML report.
//
//   conv-track [-f FORMAT] [-o OUT] [-from TIME] [-to TIME] [-drop-glitches]
//              [-tiles URL|FILE [-tiles-credit TEXT]] DUMP

#include <cstdlib>
#include <memory>
#include <string>

#include "driver.h"
#include "log.h"
#include "startup.h"
#include "sys.h"
#include "track/cli/command_line.h"
#include "track/draw/geography.h"
#include "track/draw/mbtiles.h"
#include "track/export/formats.h"
#include "zone.h"

int main(int argc, char** argv) {
  conv::StartUp();  // from here on, running out of memory ends in "out of memory"
  const conv::TrackCommandLine cl = conv::ParseTrackCommandLine(argc, argv);
  if (!cl.ok) {
    std::string text = cl.message;
    if (!text.empty()) text.push_back('\n');
    text.append(conv::TrackUsageText(argc > 0 ? argv[0] : "conv-track"));
    conv::WriteAll(2, text.data(), text.size());
    return 2;
  }
  conv::TrackOptions options = cl.options;
  options.zone = conv::LoadLocalZone(std::getenv("TZ"), &options.zone_label);
  conv::SetLogZone(options.zone);
  if (cl.format->picture) {
    // The geography under the map; without it, the map is drawn all the
    // same.
    auto geography = std::make_shared<conv::Geography>();
    const conv::Status s = conv::OpenGeography(geography.get());
    if (s.ok()) {
      options.geography = std::move(geography);
      options.geography_failure = std::make_shared<conv::Status>();
    } else {
      conv::Log(s.message() + ": drawing without geography");
    }
  }
  if (cl.format->name == "html" && !options.tiles_file.empty()) {
    // The map tiles of a file, which the user asked for: without them the
    // report would lack what was wanted, so a file that cannot be used
    // stops here, before anything is read or written.
    std::unique_ptr<conv::MbTiles> tiles;
    const conv::Status s = conv::MbTiles::Open(options.tiles_file, &tiles);
    if (!s.ok()) {
      conv::Log(s.message());
      conv::FlushLog();
      return 1;
    }
    options.mbtiles = std::move(tiles);
    options.tiles_notes = std::make_shared<std::vector<std::string>>();
  }
  conv::check(conv::Convert(cl.inputFileName, cl.outputFileName,
                            conv::TrackExport(*cl.format, options)));
  if (options.tiles_notes != nullptr) {
    for (const std::string& note : *options.tiles_notes) {
      conv::Log("tiles " + options.tiles_file + ": " + note);
    }
  }
  if (options.geography_failure != nullptr && !options.geography_failure->ok()) {
    conv::Log(options.geography_failure->message() + ": drawing without geography");
  }
  conv::FlushLog();
  return 0;
}
