#include "options.h"

namespace conv {

namespace {

CommandLine Failure(std::string message) {
  CommandLine c;
  c.message = std::move(message);
  return c;
}

}  // namespace

CommandLine ParseCommandLine(int argc, const char* const* argv) {
  CommandLine c;
  int i = 1;
  while (i < argc) {
    const std::string_view arg(argv[i]);
    if (arg.size() < 2 || arg[0] != '-') break;  // positional
    if (arg == "--") {
      ++i;
      break;
    }
    ++i;
    std::string_view name = arg.substr(arg[1] == '-' ? 2 : 1);
    if (name[0] == '-' || name[0] == '=') {
      return Failure("bad flag syntax: " + std::string(arg));
    }
    bool has_value = false;
    std::string_view value;
    const size_t eq = name.find('=', 1);
    if (eq != std::string_view::npos) {
      has_value = true;
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    if (name != "o") {
      if (name == "h" || name == "help") return Failure("");
      return Failure("flag provided but not defined: -" + std::string(name));
    }
    if (!has_value) {
      if (i == argc) return Failure("flag needs an argument: -o");
      value = argv[i++];
    }
    c.outputFileName = std::string(value);
  }
  if (i >= argc) return Failure("");  // no FILE (or no arguments at all)
  c.ok = true;
  c.inputFileName = argv[i];
  if (c.outputFileName.empty()) c.outputFileName = c.inputFileName + ".out";
  return c;
}

std::string UsageText(std::string_view program) {
  std::string text = "Usage: ";
  text.append(program);
  text.append(
      " [OPTION] FILE\n"
      "  -o string\n"
      "    \tSpecify output file path. Default is FILE.out\n");
  return text;
}

}  // namespace conv
