// Helpers for the conv-track export tests: records, runs of a sink, and a
// plausible track.

#ifndef CONV_TRACK_TEST_UTIL_H_
#define CONV_TRACK_TEST_UTIL_H_

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "line_format.h"
#include "dump_text.h"
#include "record.h"
#include "track_sink.h"

namespace conv {

inline data Rec(uint32_t time, uint16_t msec, int32_t lat, int32_t lon) {
  return data{time, msec, lat, lon, 0xBEEF};
}

inline std::vector<uint8_t> Bytes(const std::vector<data>& records) {
  return EncodeRecords(records);
}

// What one export gave.
struct Export {
  std::string text;
  std::vector<size_t> pieces;  // sizes of the emitted pieces
  std::vector<std::string> warnings;
  Status status;
};

// Exports records through a sink, chunk records per Records() call, the
// first of them having index first_index; with prepared, each chunk is first
// prepared apart, then taken by RecordsPrepared().
inline Export RunExport(const TrackOptions& o, const std::vector<data>& records,
                        size_t chunk = SIZE_MAX, uint64_t first_index = 0,
                        bool prepared = false) {
  Export e;
  auto sink = TrackSink::Make(
      o,
      [&](std::string_view piece) {
        e.text.append(piece);
        e.pieces.push_back(piece.size());
        return Status::OK();
      },
      [&](std::string_view w) { e.warnings.emplace_back(w); });
  const std::vector<uint8_t> bytes = Bytes(records);
  for (size_t i = 0; i < records.size() && e.status.ok(); i += chunk) {
    const size_t n = std::min(chunk, records.size() - i);
    if (prepared) {
      TextBuffer aside;
      sink->Prepare(bytes.data() + i * kRecordSize, n, first_index + i, &aside);
      e.status = sink->RecordsPrepared(aside);
    } else {
      e.status =
          sink->Records(bytes.data() + i * kRecordSize, n, first_index + i);
    }
  }
  if (e.status.ok()) e.status = sink->Finish();
  return e;
}

inline TrackOptions Options(TrackFormat f) {
  TrackOptions o;
  o.format = f;
  return o;
}

}  // namespace conv

#endif  // CONV_TRACK_TEST_UTIL_H_
