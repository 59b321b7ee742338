// The command lines of the programs: options first, then the one file.
//
//   conv [OPTION] FILE, with the one option -o PATH.
//
// The rules, for every program: an argument that is empty, "-", or does not
// begin with '-' is the file, and parsing stops there (later arguments are
// ignored); "--" stops parsing and is dropped. Otherwise one or two dashes
// lead an option name, optionally followed by "=VALUE"; without "=", the next
// argument is the value, whatever it looks like. "-h" and "-help" ask for
// the usage text.

#ifndef CONV_OPTIONS_H_
#define CONV_OPTIONS_H_

#include <initializer_list>
#include <string>
#include <string_view>

namespace conv {

// An option: name without dashes, and where its value goes (the last
// occurrence wins). A string-valued option sets value; a boolean one (with
// on set instead) takes no argument of its own: "-name" sets it, and
// "-name=VALUE" sets it to VALUE, one of 1, t, T, TRUE, true, True and 0,
// f, F, FALSE, false, False.
struct Flag {
  std::string_view name;
  std::string* value;
  bool* on = nullptr;
};

// Parses the options of argv[1..argc-1] by the rules above. Returns the
// index of the file argument (argc when there is none), or -1 for an
// unusable command line, with *message set to the line to print before the
// usage text ("" for a help request). The message shows an argument as
// typed, or with quoted, as AppendQuoted() writes it (quote.h; without its
// quotes around an argument or an option's name), so that no control
// character reaches the terminal.
int ParseFlags(int argc, const char* const* argv, std::initializer_list<Flag> flags,
               std::string* message, bool quoted = false);

// value in double quotes, as typed or, with quoted, as AppendQuoted() writes
// it.
std::string QuotedValue(std::string_view value, bool quoted);

struct CommandLine {
  // False when the command line is unusable: the caller prints message (if
  // any) as a line, then the usage text, and exits with status 2.
  bool ok = false;
  std::string message;  // empty for a help request or a missing FILE

  std::string inputFileName;   // the dump, as typed
  std::string outputFileName;  // -o, or inputFileName + ".out"
};

// Parses conv's command line.
CommandLine ParseCommandLine(int argc, const char* const* argv);

// conv's three-line usage text, with program as the name invoked.
std::string UsageText(std::string_view program);

}  // namespace conv

#endif  // CONV_OPTIONS_H_
