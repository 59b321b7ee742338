// Helpers for the conv-track export tests: records, and runs of an export's
// writer as the engines run it.

#ifndef CONV_TESTS_TRACK_TEST_UTIL_H_
#define CONV_TESTS_TRACK_TEST_UTIL_H_

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "block_writer.h"
#include "dump_text.h"
#include "record.h"
#include "track/export/export.h"
#include "track/export/formats.h"
#include "track/geo.h"

namespace conv {

inline data Rec(uint32_t time, uint16_t msec, int32_t lat, int32_t lon) {
  return data{time, msec, lat, lon, 0xBEEF};
}

// The format called name, which must exist.
inline const TrackFormat& Format(std::string_view name) {
  const TrackFormat* f = FindTrackFormat(name);
  EXPECT_NE(f, nullptr) << name;
  return f != nullptr ? *f : TrackFormats()[0];
}

// What one export gave.
struct Export {
  std::string text;
  std::vector<std::string> warnings;
  std::vector<uint64_t> warned_records;  // the index of each warning's record
  Status status;                         // the format's own
  size_t before_finish = 0;              // bytes written before Finish()
};

// Exports records in format f, chunk records per batch, the first of them
// having index first_index: each batch prepared, then taken in its turn,
// the text going through a block writer. With text false, no text is wanted
// (as after a failed write). dump is what the conversion saw of the dump.
// With hold, the output cannot be taken back (FormatWriter::Hold()).
inline Export RunExport(const TrackFormat& f, const TrackOptions& o,
                        const std::vector<data>& records, size_t chunk = SIZE_MAX,
                        uint64_t first_index = 0, bool text = true,
                        const DumpSummary& dump = DumpSummary(), bool hold = false) {
  struct Warnings : RecordWarnings {
    Export* e;
    void Warn(uint64_t record, std::string_view message) override {
      e->warned_records.push_back(record);
      e->warnings.emplace_back(message);
    }
  };
  Export e;
  Warnings warnings;
  warnings.e = &e;
  BlockWriter output(
      [&e](const char* p, size_t n) {
        e.text.append(p, n);
        return true;
      },
      "out.track");
  const std::unique_ptr<FormatWriter> writer = f.make(o, &output);
  if (hold) writer->Hold();
  const std::unique_ptr<BatchFormatter> formatter = writer->NewFormatter();
  const std::unique_ptr<Prepared> prepared =
      writer->NewPrepared(std::min(chunk, records.size()));
  const std::vector<uint8_t> bytes = EncodeRecords(records);
  TextBuffer batch_text;
  for (size_t i = 0; i < records.size(); i += chunk) {
    const Records r{bytes.data() + i * kRecordSize, std::min(chunk, records.size() - i),
                    first_index + i};
    batch_text.Clear();
    TextBuffer* t = text && e.status.ok() ? &batch_text : nullptr;
    formatter->Prepare(r, prepared.get(), t);
    const Status s = writer->Write(prepared.get(), t, &warnings);
    if (e.status.ok()) e.status = s;
  }
  e.before_finish = e.text.size();
  if (text && e.status.ok()) e.status = writer->Finish(dump);
  EXPECT_TRUE(output.Flush().ok());
  return e;
}

inline Export RunExport(std::string_view format, const std::vector<data>& records,
                        size_t chunk = SIZE_MAX, uint64_t first_index = 0) {
  return RunExport(Format(format), TrackOptions(), records, chunk, first_index);
}

// The distances of a track of records all in range and without glitches,
// computed plainly: within each segment, legs of at least 30 m by the
// haversine formula, each ending where the next begins, and the segment's
// last point ending the last one; and straight lines across the gaps where
// time moved on.
struct Distances {
  double along = 0;
  double across = 0;
  int gaps = 0;
};

inline Distances PlainDistances(const std::vector<data>& records,
                                int64_t gap_ms = kDefaultGapMs) {
  Distances d;
  size_t anchor = 0;
  for (size_t i = 1; i <= records.size(); ++i) {
    const data& a = records[anchor];
    const data& last = records[i - 1];
    const int64_t step = i < records.size()
                             ? InstantMs(records[i]) - InstantMs(last)
                             : -1;
    if (i == records.size() || step < 0 || step > gap_ms) {
      d.along += GreatCircle(a.Latitude, a.Longitude, last.Latitude, last.Longitude);
      if (step > gap_ms) {
        d.across += GreatCircle(last.Latitude, last.Longitude, records[i].Latitude,
                                records[i].Longitude);
        ++d.gaps;
      }
      anchor = i;
      continue;
    }
    const double leg = GreatCircle(a.Latitude, a.Longitude, records[i].Latitude,
                                   records[i].Longitude);
    if (leg >= 30) {
      d.along += leg;
      anchor = i;
    }
  }
  return d;
}

}  // namespace conv

#endif  // CONV_TESTS_TRACK_TEST_UTIL_H_
