#include "track_options.h"

#include "options.h"

namespace conv {

TrackCommandLine ParseTrackCommandLine(int argc, const char* const* argv) {
  TrackCommandLine c;
  std::string format = "gpx";
  const int file = ParseFlags(
      argc, argv, {{"f", &format}, {"o", &c.outputFileName}}, &c.message);
  if (file < 0) return c;
  if (!ParseTrackFormat(format, &c.format)) {
    c.message = "invalid value \"" + format +
                "\" for flag -f: use gpx, geojson, csv or svg";
    return c;
  }
  if (file >= argc) {  // no FILE (or no arguments at all)
    c.message.clear();
    return c;
  }
  c.ok = true;
  c.inputFileName = argv[file];
  if (c.outputFileName.empty()) {
    c.outputFileName = c.inputFileName;
    c.outputFileName.append(TrackExtension(c.format));
  }
  return c;
}

std::string TrackUsageText(std::string_view program) {
  std::string text = "Usage: ";
  text.append(program);
  text.append(
      " [OPTION] FILE\n"
      "  -f string\n"
      "    \tOutput format: gpx, geojson, csv or svg (default \"gpx\")\n"
      "  -o string\n"
      "    \tSpecify output file path. Default is FILE with the format's extension\n");
  return text;
}

}  // namespace conv
