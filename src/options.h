// The command line: conv [OPTION] FILE, with the one option -o PATH.

#ifndef CONV_OPTIONS_H_
#define CONV_OPTIONS_H_

#include <string>
#include <string_view>

namespace conv {

struct CommandLine {
  // False when the command line is unusable: the caller prints message (if
  // any) as a line, then the usage text, and exits with status 2.
  bool ok = false;
  std::string message;  // empty for a help request or a missing FILE

  std::string inputFileName;   // the dump, as typed
  std::string outputFileName;  // -o, or inputFileName + ".out"
};

// Parses argv[1..argc-1]. Option parsing stops at the first positional
// argument; later arguments are ignored.
CommandLine ParseCommandLine(int argc, const char* const* argv);

// The three-line usage text, with program as the name invoked.
std::string UsageText(std::string_view program);

}  // namespace conv

#endif  // CONV_OPTIONS_H_
