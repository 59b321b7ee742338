// Command-line parsing: which argument vectors are accepted, and what names
// or messages they give.

#include "options.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace conv {
namespace {

struct Case {
  std::vector<const char*> args;  // after the program's name
  bool ok;
  std::string message;  // when !ok
  std::string input;    // when ok
  std::string output;   // when ok
};

CommandLine Parse(const std::vector<const char*>& args) {
  std::vector<const char*> argv = {"conv"};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back(nullptr);
  return ParseCommandLine(static_cast<int>(argv.size() - 1), argv.data());
}

std::string Show(const std::vector<const char*>& args) {
  std::string s;
  for (const char* a : args) s.append(" [").append(a).append("]");
  return s;
}

TEST(ParseCommandLine, Table) {
  const std::vector<Case> cases = {
      // Accepted command lines.
      {{"in.dump"}, true, "", "in.dump", "in.dump.out"},
      {{"logs/a.txt"}, true, "", "logs/a.txt", "logs/a.txt.out"},
      {{"-o", "out.txt", "in.dump"}, true, "", "in.dump", "out.txt"},
      {{"--o", "out.txt", "in.dump"}, true, "", "in.dump", "out.txt"},
      {{"-o=out.txt", "in.dump"}, true, "", "in.dump", "out.txt"},
      {{"--o=out.txt", "in.dump"}, true, "", "in.dump", "out.txt"},
      {{"-o==x", "in.dump"}, true, "", "in.dump", "=x"},
      {{"-o=a=b", "in.dump"}, true, "", "in.dump", "a=b"},
      // Parsing stops at the first positional argument.
      {{"in.dump", "-o", "out.txt"}, true, "", "in.dump", "in.dump.out"},
      {{"in.dump", "other.dump"}, true, "", "in.dump", "in.dump.out"},
      {{"in.dump", "-x"}, true, "", "in.dump", "in.dump.out"},
      // An empty value leaves the default.
      {{"-o=", "in.dump"}, true, "", "in.dump", "in.dump.out"},
      {{"-o", "", "in.dump"}, true, "", "in.dump", "in.dump.out"},
      {{"-o", "a", "-o=", "in.dump"}, true, "", "in.dump", "in.dump.out"},
      // The last occurrence wins.
      {{"-o", "a", "--o=b", "in.dump"}, true, "", "in.dump", "b"},
      // The value after -o is taken whatever it looks like.
      {{"-o", "-x", "in.dump"}, true, "", "in.dump", "-x"},
      {{"-o", "--", "in.dump"}, true, "", "in.dump", "--"},
      // "--" ends the options and is dropped.
      {{"--", "-weird"}, true, "", "-weird", "-weird.out"},
      {{"-o", "l", "--", "--", "x"}, true, "", "--", "l"},
      // A single dash and an empty argument are positional.
      {{"-"}, true, "", "-", "-.out"},
      {{"-", "-o", "x"}, true, "", "-", "-.out"},
      {{""}, true, "", "", ".out"},
      {{"", "in.dump"}, true, "", "", ".out"},

      // Help requests and a missing file: usage text alone.
      {{}, false, "", "", ""},
      {{"-h"}, false, "", "", ""},
      {{"-help"}, false, "", "", ""},
      {{"--help"}, false, "", "", ""},
      {{"--h", "in.dump"}, false, "", "", ""},
      {{"-o", "out.txt"}, false, "", "", ""},
      {{"--"}, false, "", "", ""},
      {{"in.dump", "-h"}, true, "", "in.dump", "in.dump.out"},
      // Errors with a message.
      {{"-o"}, false, "flag needs an argument: -o", "", ""},
      {{"--o"}, false, "flag needs an argument: -o", "", ""},
      {{"in.dump", "-o"}, true, "", "in.dump", "in.dump.out"},
      {{"-x", "in.dump"}, false, "flag provided but not defined: -x", "", ""},
      {{"--x=1", "in.dump"}, false, "flag provided but not defined: -x", "", ""},
      {{"-output", "a", "in.dump"},
       false, "flag provided but not defined: -output", "", ""},
      {{"-O", "a", "in.dump"}, false, "flag provided but not defined: -O", "", ""},
      {{"-h=1"}, false, "", "", ""},
      {{"---o", "x"}, false, "bad flag syntax: ---o", "", ""},
      {{"-=x", "in.dump"}, false, "bad flag syntax: -=x", "", ""},
      {{"--=o", "in.dump"}, false, "bad flag syntax: --=o", "", ""},
      // An error before a later, valid file argument still fails.
      {{"-x", "-o", "a", "in.dump"},
       false, "flag provided but not defined: -x", "", ""},
      {{"-o", "a", "-y"}, false, "flag provided but not defined: -y", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("args:" + Show(c.args));
    const CommandLine cl = Parse(c.args);
    ASSERT_EQ(cl.ok, c.ok);
    if (c.ok) {
      EXPECT_EQ(cl.inputFileName, c.input);
      EXPECT_EQ(cl.outputFileName, c.output);
    } else {
      EXPECT_EQ(cl.message, c.message);
    }
  }
}

TEST(ParseCommandLine, EmptyArgumentVector) {
  // A process started with no arguments at all, not even its name: argv[0]
  // is the terminating null, and what follows it in memory (here, as in a
  // real process, the environment) is no argument.
  const char* argv[] = {nullptr, "HOME=/root", nullptr};
  const CommandLine cl = ParseCommandLine(0, argv);
  EXPECT_FALSE(cl.ok);
  EXPECT_EQ(cl.message, "");
}

TEST(UsageText, ExactText) {
  EXPECT_EQ(UsageText("conv"),
            "Usage: conv [OPTION] FILE\n"
            "  -o string\n"
            "    \tSpecify output file path. Default is FILE.out\n");
  // The program's name is shown as invoked, path included.
  EXPECT_EQ(UsageText("./bin/my conv").substr(0, 33),
            "Usage: ./bin/my conv [OPTION] FIL");
}

}  // namespace
}  // namespace conv
