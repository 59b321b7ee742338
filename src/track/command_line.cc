#include "track/command_line.h"

#include "options.h"

namespace conv {

TrackCommandLine ParseTrackCommandLine(int argc, const char* const* argv) {
  TrackCommandLine c;
  std::string format(c.format->name), output;
  const int file =
      ParseFlags(argc, argv, {{"f", &format}, {"o", &output}}, &c.message);
  if (file < 0) return c;
  const TrackFormat* f = FindTrackFormat(format);
  if (f == nullptr) {
    c.message = "invalid value \"" + format + "\" for flag -f: use " +
                TrackFormatNames();
    return c;
  }
  c.format = f;
  if (file >= argc) return c;  // no FILE (or no arguments at all)
  c.ok = true;
  c.inputFileName = argv[file];
  c.outputFileName = output;
  if (output.empty()) {
    c.outputFileName = c.inputFileName;
    c.outputFileName.append(c.format->extension);
  }
  return c;
}

std::string TrackUsageText(std::string_view program) {
  std::string text = "Usage: ";
  text.append(program);
  text.append(" [OPTION] FILE\n  -f string\n    \tOutput format: ");
  text.append(TrackFormatNames());
  text.append(" (default \"");
  text.append(TrackFormats()[0].name);
  text.append(
      "\")\n"
      "  -o string\n"
      "    \tSpecify output file path. Default is FILE with the format's extension\n");
  return text;
}

}  // namespace conv
