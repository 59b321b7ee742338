// Fuzzes the command line: the input, split at NUL bytes, is the argument
// vector after argv[0] = "conv".
//
// Every outcome is either a usable command line (a dump path as typed and a
// non-empty listing path, which is the dump path + ".out" unless -o gave
// one) or a usage outcome with one of the four known messages (or none). The
// outcome must also equal that of a small model of the option rules.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "options.h"
#include "fuzz_check.h"

namespace {

struct Outcome {
  bool ok = false;
  std::string message;
  std::string in, out;
  bool has_o = false;  // -o given a non-empty value
};

Outcome Usage(std::string message) {
  Outcome o;
  o.message = std::move(message);
  return o;
}

// The option rules, one by one.
Outcome Model(const std::vector<std::string>& args) {
  std::string out;
  size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.empty() || a[0] != '-' || a == "-") break;  // positional
    if (a == "--") {
      ++i;
      break;
    }
    std::string rest = a.substr(a.size() >= 2 && a[1] == '-' ? 2 : 1);
    if (rest[0] == '-' || rest[0] == '=') return Usage("bad flag syntax: " + a);
    std::string name = rest;
    bool has_value = false;
    std::string value;
    for (size_t k = 1; k < rest.size(); ++k) {
      if (rest[k] == '=') {
        name = rest.substr(0, k);
        value = rest.substr(k + 1);
        has_value = true;
        break;
      }
    }
    if (name == "h" || name == "help") return Usage("");
    if (name != "o") return Usage("flag provided but not defined: -" + name);
    if (!has_value) {
      if (i + 1 == args.size()) return Usage("flag needs an argument: -o");
      value = args[++i];
    }
    out = value;
  }
  if (i == args.size()) return Usage("");
  Outcome o;
  o.ok = true;
  o.in = args[i];
  o.has_o = !out.empty();
  o.out = out.empty() ? o.in + ".out" : out;
  return o;
}

bool StartsWith(const std::string& s, std::string_view prefix) {
  return std::string_view(s).substr(0, prefix.size()) == prefix;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args;
  if (size > 0) {
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    for (;;) {
      const size_t nul = in.find('\0', start);
      args.emplace_back(in.substr(start, nul - start));
      if (nul == std::string_view::npos) break;
      start = nul + 1;
    }
  }
  std::vector<const char*> argv = {"conv"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);

  const conv::CommandLine cl =
      conv::ParseCommandLine(static_cast<int>(argv.size() - 1), argv.data());
  const Outcome want = Model(args);

  if (cl.ok) {
    REQUIRE(cl.message.empty());
    REQUIRE(!cl.outputFileName.empty());
    bool typed = false;  // the dump path is one of the arguments, unchanged
    for (const std::string& a : args) typed = typed || a == cl.inputFileName;
    REQUIRE(typed);
    if (!want.has_o) REQUIRE(cl.outputFileName == cl.inputFileName + ".out");
  } else {
    REQUIRE(cl.message.empty() || StartsWith(cl.message, "bad flag syntax: -") ||
            StartsWith(cl.message, "flag provided but not defined: -") ||
            cl.message == "flag needs an argument: -o");
  }
  REQUIRE(cl.ok == want.ok);
  REQUIRE(cl.message == want.message);
  REQUIRE(cl.inputFileName == want.in);
  REQUIRE(cl.outputFileName == want.out);
  return 0;
}
