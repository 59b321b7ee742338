/*
 * Turns the command line into a format, an input path and an output path, and holds the usage
 * text. Parsing sets ok only once the flags, the format and FILE have all been accepted.
 */
#include "track_options.h"

#include "options.h"

namespace conv {

TrackCommandLine ParseTrackCommandLine(int argc, const char* const* argv) {
  TrackCommandLine c;
  std::string format = "gpx", output;
  const int file =
      ParseFlags(argc, argv, {{"f", &format}, {"o", &output}}, &c.message);
  if (file < 0) return c;
  if (!ParseTrackFormat(format, &c.format)) {
    c.message = "invalid value \"" + format +
                "\" for flag -f: use gpx, geojson, csv or svg";
    return c;
  }
  if (file >= argc) return c;  // no FILE (or no arguments at all)
  c.ok = true;
  c.inputFileName = argv[file];
  c.outputFileName = output;
  // An empty -o counts as none given. The extension is added, not swapped: "a.bin" with csv gives
  // "a.bin.csv".
  if (output.empty()) {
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
