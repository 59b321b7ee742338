#include "track_sink.h"

#include <algorithm>
#include <string>

#include "block_writer.h"
#include "line_format.h"

namespace conv {

// BlockWriter::Put takes a piece with kBlock bytes of room before it.
static_assert(kPieceHeadroom >= kBlock);

namespace {

// Records are decoded into points this many at a time.
constexpr size_t kBatch = 512;

std::string OutOfRange(uint64_t index, const data& d) {
  std::string message = "Position out of range in record ";
  message += std::to_string(index);
  char text[2 * kFormatRoom];
  format_detail::WholePart lat, lon;
  char* p = format_detail::PutCoordinate(text, d.Latitude, &lat);
  *p++ = ',';
  *p++ = ' ';
  p = format_detail::PutCoordinate(p, d.Longitude, &lon);
  message += ": ";
  message.append(text, p);
  return message;
}

}  // namespace

std::unique_ptr<TrackSink> TrackSink::Make(const TrackOptions& o, Emit emit,
                                           Warn warn) {
  switch (o.format) {
    case TrackFormat::kGeoJson:
      return MakeGeoJsonSink(o, std::move(emit), std::move(warn));
    case TrackFormat::kCsv:
      return MakeCsvSink(o, std::move(emit), std::move(warn));
    case TrackFormat::kSvg:
      return MakeSvgSink(o, std::move(emit), std::move(warn));
    case TrackFormat::kGpx:
      break;
  }
  return MakeGpxSink(o, std::move(emit), std::move(warn));
}

TrackSink::TrackSink(const TrackOptions& o, Emit emit, Warn warn)
    : out_(std::move(emit)),
      warn_(std::move(warn)),
      gap_ms_(std::max<int64_t>(o.gap_ms, 0)) {}

TrackSink::~TrackSink() = default;

Status TrackSink::Records(const uint8_t* records, size_t count,
                          uint64_t first_index) {
  TrackPoint batch[kBatch];
  while (count > 0 && failed_.ok()) {
    const size_t take = std::min(count, kBatch);
    size_t n = 0;
    for (size_t i = 0; i < take; ++i) {
      data d;
      Decode(records + i * kRecordSize, &d);
      if (!IsPosition(d)) {
        warn_(OutOfRange(first_index + i, d));
        continue;
      }
      TrackPoint& p = batch[n++];
      p.ms = InstantMs(d);
      p.time = d.Time;
      p.msec = d.Msec;
      p.lat = d.Latitude;
      p.lon = d.Longitude;
      // Unsigned: time going backwards wraps to a huge step.
      p.starts_segment = !any_point_ || static_cast<uint64_t>(p.ms - last_ms_) >
                                            static_cast<uint64_t>(gap_ms_);
      any_point_ = true;
      last_ms_ = p.ms;
    }
    if (n > 0) failed_ = Points(batch, n);
    if (failed_.ok()) failed_ = out_.status();
    records += take * kRecordSize;
    count -= take;
    first_index += take;
  }
  return failed_;
}

Status TrackSink::Finish() {
  if (finished_) return failed_;
  finished_ = true;
  if (failed_.ok()) failed_ = End();
  if (failed_.ok()) failed_ = out_.Flush();
  return failed_;
}

}  // namespace conv
