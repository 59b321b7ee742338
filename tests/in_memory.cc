/*
 * Connects the caller's read and write functions to a dump reader and block writer for an engine
 * to run on, or just parses a dump part by part.
 */
#include "in_memory.h"

#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace conv {

Status ReadWholeDump(DumpReader* dump, ByteStream* b, WarningSink* sink,
                     ScanPath scan) {
  std::unique_ptr<char[]> text(new char[dump->max_part()]);
  std::string message;
  // Zero means the end of the dump or a failed read, so error() tells them apart afterwards.
  while (const size_t n = dump->Next(text.get())) {
    ParseText(text.get(), n, b, scan, [&](std::string_view line, LineNote note) {
      WarningText(line, note, &message);
      sink->Warn(message);
    });
  }
  return dump->error();
}

InMemoryResult ConvertInMemory(Engine engine, ReadFn read, WriteFn write,
                               const Formats& formats, WarningSink* warnings,
                               const InMemoryOptions& o) {
  DumpReader dump(std::move(read), "in.dump", o.read_block);
  BlockWriter output(std::move(write), "out");
  // Declared after output, whose address it is given, so it is destroyed first.
  const std::unique_ptr<FormatWriter> format = formats(&output);
  Conversion c;
  c.dump = &dump;
  c.scan = o.scan;
  c.warnings = warnings;
  c.format = format.get();
  c.output = &output;
  c.hold = o.hold;
  c.held_in_memory = o.held_in_memory;
  InMemoryResult r;
  r.outcome = engine(c);
  // Taken after the engine returns, so it covers the engine's writes.
  r.output = output.status();
  return r;
}

}  // namespace conv
