// conv-track: exports the track in a hex dump of position records as GPX,
// GeoJSON, CSV, KML, an SVG picture or an HTML report.
//
//   conv-track [-f FORMAT] [-o OUT] [-from TIME] [-to TIME] [-drop-glitches] DUMP

#include <cstdlib>
#include <string>

#include "driver.h"
#include "log.h"
#include "startup.h"
#include "sys.h"
#include "track/formats.h"
#include "track/command_line.h"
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
  conv::TrackOptions options;
  options.zone = conv::LoadLocalZone(std::getenv("TZ"), &options.zone_label);
  options.dump_name = cl.inputFileName;
  options.from_ms = cl.from_ms;
  options.to_ms = cl.to_ms;
  options.drop_glitches = cl.drop_glitches;
  conv::SetLogZone(options.zone);
  conv::check(conv::Convert(cl.inputFileName, cl.outputFileName,
                            conv::TrackExport(*cl.format, options)));
  conv::FlushLog();
  return 0;
}
