/*
 * Turns raw records into track points, splits them into segments and feeds them to the writer of
 * one format. Records() does this in one go; alternatively Prepare() decodes a batch without
 * touching the sink, and RecordsPrepared() joins the batches in stream order. Both routes carry
 * the last instant, the length and the first error from batch to batch, so their segment tests and
 * length sums must stay in step. Finish() then lets the format write its end and flushes the
 * buffer.
 */
#include "track_sink.h"

#include <algorithm>
#include <cstring>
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
    // GPX leaves the switch and shares the return below with any value outside the enumerators.
    case TrackFormat::kGpx:
      break;
  }
  return MakeGpxSink(o, std::move(emit), std::move(warn));
}

// A negative gap must become 0 here: the segment test casts it to unsigned, where -1 would be the
// largest value and no step could split the track.
TrackSink::TrackSink(const TrackOptions& o, Emit emit, Warn warn)
    : out_(std::move(emit)),
      warn_(std::move(warn)),
      gap_ms_(std::max<int64_t>(o.gap_ms, 0)) {}

TrackSink::~TrackSink() = default;

void TrackSink::LeftOut(uint64_t index, const data& d) {
  warn_(OutOfRange(index, d));
}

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
        LeftOut(first_index + i, d);
        // A record left out does not touch last_ms_, so the next point is compared with the last
        // valid one.
        continue;
      }
      TrackPoint& p = batch[n++];
      // With a gap of 300000 ms, a step of 300000 stays in the segment and 300001 starts a new
      // one; a step of -1 wraps to 2^64 - 1 and splits too.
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
      if (measure_) length_.Add(p.lat, p.lon, p.starts_segment);
    }
    if (n > 0) failed_ = Points(batch, n);
    // Points() may return OK although emit failed, as the CSV writer's does; the buffer's status
    // shows it.
    if (failed_.ok()) failed_ = out_.status();
    records += take * kRecordSize;
    count -= take;
    first_index += take;
  }
  return failed_;
}

namespace {

// What Prepare() leaves aside: this head, then the points, then the
// records left out.
struct PreparedHead {
  uint64_t points;
  uint64_t left_out;
  double inner_metres;  // the length between the points, when measured
  uint64_t text_size;   // the text of the points, when prepared
  bool has_text;
};

// Keeps a copy of the record, so that its warning can wait until the batch's turn comes.
struct LeftOutRecord {
  uint64_t index;
  data d;
};

}  // namespace

void TrackSink::Prepare(const uint8_t* records, size_t count,
                        uint64_t first_index, TextBuffer* aside) const {
  // Room for the worst case of both arrays, as any record may turn out to be a point or be left
  // out.
  const size_t room = sizeof(PreparedHead) +
                      count * (sizeof(TrackPoint) + sizeof(LeftOutRecord));
  char* base = aside->Reserve(room);
  auto* points = reinterpret_cast<TrackPoint*>(base + sizeof(PreparedHead));
  auto* left_out = reinterpret_cast<LeftOutRecord*>(points + count);
  PreparedHead head = {0, 0, 0, 0, false};
  PathLength inner;
  for (size_t i = 0; i < count; ++i) {
    data d;
    Decode(records + i * kRecordSize, &d);
    if (!IsPosition(d)) {
      left_out[head.left_out++] = LeftOutRecord{first_index + i, d};
      continue;
    }
    TrackPoint& p = points[head.points];
    p.ms = InstantMs(d);
    p.time = d.Time;
    p.msec = d.Msec;
    p.lat = d.Latitude;
    p.lon = d.Longitude;
    // The first point's segment depends on the points before: see
    // RecordsPrepared().
    p.starts_segment =
        head.points == 0 ||
        static_cast<uint64_t>(p.ms - points[head.points - 1].ms) >
            static_cast<uint64_t>(gap_ms_);
    // The first point is added as a segment start, so the step from the previous batch is not
    // counted here; RecordsPrepared() adds it.
    if (measure_) inner.Add(p.lat, p.lon, p.starts_segment);
    ++head.points;
  }
  head.inner_metres = inner.metres();
  if (head.left_out > 0 && head.points < count) {
    // Closes the hole behind the points, since the reader looks for these records right after the
    // last point. With 100 records and 98 points, they move from slot 100 to slot 98 of the point
    // array. The ranges can overlap, hence memmove.
    std::memmove(points + head.points, left_out,
                 head.left_out * sizeof(LeftOutRecord));
  }
  size_t used = sizeof(PreparedHead) + head.points * sizeof(TrackPoint) +
                head.left_out * sizeof(LeftOutRecord);
  used = (used + 63) / 64 * 64;
  aside->CommitTo(base + used);
  // The text after them, where the export writes it apart.
  if (head.points > 0) {
    // left_out is not renewed after this call and must not be used below it.
    char* text = aside->Reserve(head.points * kPreparedRoom);
    base = aside->data();  // it may have moved
    points = reinterpret_cast<TrackPoint*>(base + sizeof(PreparedHead));
    size_t size = 0;
    head.has_text = PrepareText(points, head.points, text, &size);
    if (head.has_text) {
      head.text_size = size;
      aside->CommitTo(text + size);
    }
  }
  // Written last, because the text fields are known only now; the space at base was kept free for
  // it.
  std::memcpy(base, &head, sizeof head);
}

Status TrackSink::RecordsPrepared(const TextBuffer& aside) {
  if (!failed_.ok()) return failed_;
  PreparedHead head;
  std::memcpy(&head, aside.data(), sizeof head);
  const auto* points =
      reinterpret_cast<const TrackPoint*>(aside.data() + sizeof(PreparedHead));
  const auto* left_out =
      reinterpret_cast<const LeftOutRecord*>(points + head.points);
  for (uint64_t i = 0; i < head.left_out; ++i) {
    LeftOut(left_out[i].index, left_out[i].d);
  }
  if (head.points > 0) {
    // A copy, since aside is const and holds only a provisional starts_segment for this point.
    TrackPoint first = points[0];
    first.starts_segment = !any_point_ || static_cast<uint64_t>(first.ms - last_ms_) >
                                              static_cast<uint64_t>(gap_ms_);
    const TrackPoint& last = points[head.points - 1];
    if (measure_) {
      // Add() accounts for the step from the previous batch's last point to this first one; Skip()
      // then takes the inner length and the last point in place of the points between.
      length_.Add(first.lat, first.lon, first.starts_segment);
      length_.Skip(head.inner_metres, last.lat, last.lon);
    }
    any_point_ = true;
    last_ms_ = last.ms;
    if (head.has_text) {
      // Must match the layout Prepare() made, including the rounding up to a multiple of 64: 200
      // bytes of head and arrays put the text at 256.
      const size_t at = (sizeof(PreparedHead) + head.points * sizeof(TrackPoint) +
                         head.left_out * sizeof(LeftOutRecord) + 63) / 64 * 64;
      failed_ = PreparedText(first, std::string_view(aside.data() + at, head.text_size));
    } else {
      // The corrected first point goes alone; the others already have their final flags and are
      // read from aside.
      failed_ = Points(&first, 1);
      if (failed_.ok() && head.points > 1) failed_ = Points(points + 1, head.points - 1);
    }
  }
  if (failed_.ok()) failed_ = out_.status();
  return failed_;
}

// After an earlier error, neither End() nor the flush runs, so text still held is not handed on.
// finished_ keeps a second call from writing the end twice.
Status TrackSink::Finish() {
  if (finished_) return failed_;
  finished_ = true;
  if (failed_.ok()) failed_ = End();
  if (failed_.ok()) failed_ = out_.Flush();
  return failed_;
}

}  // namespace conv
