#include "dump_text.h"

#include <algorithm>
#include <cstdio>

namespace conv {

std::vector<uint8_t> EncodeRecords(const std::vector<data>& records) {
  std::vector<uint8_t> bytes(records.size() * kRecordSize);
  for (size_t i = 0; i < records.size(); ++i) {
    Encode(records[i], bytes.data() + i * kRecordSize);
  }
  return bytes;
}

std::string DumpText(const std::vector<uint8_t>& bytes, uint32_t address) {
  std::string text;
  for (size_t at = 0; at < bytes.size(); at += 128, address += 128) {
    const size_t end = std::min(bytes.size(), at + 128);
    char head[16];
    std::snprintf(head, sizeof head, "%08X:", address);
    text += head;
    std::string column;
    for (size_t i = at; i < end; ++i) {
      char pair[4];
      std::snprintf(pair, sizeof pair, " %02X", bytes[i]);
      text += pair;
      const bool shown = bytes[i] >= 0x20 && bytes[i] < 0x7F && bytes[i] != '|';
      column += shown ? static_cast<char>(bytes[i]) : '.';
    }
    text += " |" + column + "\n";
  }
  return text;
}

}  // namespace conv
