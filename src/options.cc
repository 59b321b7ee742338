/*
 * Parses arguments from left to right into the caller's variables and stops at the file or at the
 * first error. ParseFlags() works from a table of flags and knows no program's options;
 * ParseCommandLine() supplies conv's table and turns the returned index into file names. Values
 * are stored as they are met, so those before an error stay set.
 */
#include "options.h"

#include "quote.h"

namespace conv {

namespace {

// text as typed, or with quoted, as AppendQuoted() writes it without its
// quotes.
std::string Shown(std::string_view text, bool quoted) {
  if (!quoted) return std::string(text);
  std::string out;
  AppendQuoted(text, &out);
  // Drops the opening and closing quotes that AppendQuoted() adds.
  return out.substr(1, out.size() - 2);
}

}  // namespace

std::string QuotedValue(std::string_view value, bool quoted) {
  std::string out;
  if (quoted) {
    AppendQuoted(value, &out);
  } else {
    out.push_back('"');
    out.append(value);
    out.push_back('"');
  }
  return out;
}

int ParseFlags(int argc, const char* const* argv, std::initializer_list<Flag> flags,
               std::string* message, bool quoted) {
  int i = 1;
  while (i < argc) {
    const std::string_view arg(argv[i]);
    if (arg.size() < 2 || arg[0] != '-') break;  // the file
    // Stepped past before the "--" test, so that i then points at what follows it.
    ++i;
    if (arg == "--") break;
    std::string_view name = arg.substr(arg[1] == '-' ? 2 : 1);
    // name has at least one character here, since "-" and "--" have already left the loop; "---x"
    // is rejected because its name would be "-x".
    if (name[0] == '-' || name[0] == '=') {
      *message = "bad flag syntax: " + Shown(arg, quoted);
      return -1;
    }
    bool has_value = false;
    std::string_view value;
    // Splits at the first "=": "-o=a=b" gives the name "o" and the value "a=b".
    const size_t eq = name.find('=', 1);
    if (eq != std::string_view::npos) {
      has_value = true;
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    const Flag* flag = nullptr;
    for (const Flag& f : flags) {
      if (f.name == name) flag = &f;
    }
    if (flag == nullptr) {
      message->clear();
      // Help is recognised only when the table has no such flag; "-h=1" counts too.
      if (name != "h" && name != "help") {
        *message = "flag provided but not defined: -" + Shown(name, quoted);
      }
      return -1;
    }
    if (flag->on != nullptr) {
      if (!has_value) {
        *flag->on = true;
      } else if (value == "1" || value == "t" || value == "T" || value == "TRUE" ||
                 value == "true" || value == "True") {
        *flag->on = true;
      } else if (value == "0" || value == "f" || value == "F" || value == "FALSE" ||
                 value == "false" || value == "False") {
        *flag->on = false;
      } else {
        *message = "invalid boolean value " + QuotedValue(value, quoted) + " for -" +
                   std::string(name) + ": parse error";
        return -1;
      }
      // The next argument is not taken as a value: in "-name false", "false" is the file.
      continue;
    }
    if (!has_value) {
      if (i == argc) {
        *message = "flag needs an argument: -" + Shown(name, quoted);
        return -1;
      }
      value = argv[i++];
    }
    flag->value->assign(value);
  }
  return i;
}

CommandLine ParseCommandLine(int argc, const char* const* argv) {
  CommandLine c;
  std::string output;
  const int file = ParseFlags(argc, argv, {{"o", &output}}, &c.message);
  if (file < 0) return c;
  if (file >= argc) return c;  // no FILE (or no arguments at all)
  c.ok = true;
  c.inputFileName = argv[file];
  // "-o=" leaves output empty too, and so also gives the default name.
  c.outputFileName = output.empty() ? c.inputFileName + ".out" : output;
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
