/*
 * Keeps one run of records in two places: a prefix in memory and the rest in a temporary file
 * opened once the prefix is full. Append() fills them in that order, and Read() picks the place
 * from the record's index and the prefix's size. Both record a file failure in status_, which
 * turns later appends into no-ops.
 */
#include "held_records.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>

#include "record.h"
#include "sys.h"

namespace conv {

// Rounded down to whole records, so that none straddles memory and file.
HeldRecords::HeldRecords(size_t in_memory)
    : in_memory_(in_memory / kRecordSize * kRecordSize) {}

HeldRecords::~HeldRecords() {
  if (fd_ >= 0) close(fd_);
}

void HeldRecords::Append(const uint8_t* records, size_t count) {
  if (!status_.ok()) return;
  size_t bytes = count * kRecordSize;
  const size_t to_memory = std::min(bytes, in_memory_ - memory_.size());
  if (to_memory > 0) {
    // A stream that grows by doubling up to in_memory_ bytes.
    memory_.Append(records, to_memory);
    records += to_memory;
    bytes -= to_memory;
  }
  if (bytes > 0) {
    if (fd_ < 0) status_ = OpenTempFile(&fd_);
    if (status_.ok() && !WriteAll(fd_, records, bytes)) {
      status_ = PathError("write temporary file in", TempDir(), errno);
    }
    if (!status_.ok()) return;
  }
  count_ += count;
}

bool HeldRecords::Read(uint64_t first, size_t max, uint8_t* buf, Records* r) {
  const uint64_t in_memory = memory_.size() / kRecordSize;
  r->first = first;
  // first must not exceed count_, or the unsigned subtraction wraps.
  r->count = static_cast<size_t>(std::min<uint64_t>(max, count_ - first));
  if (first < in_memory) {
    // The run ends where memory does, so it can be shorter than max though more records follow in
    // the file.
    r->count = static_cast<size_t>(std::min<uint64_t>(r->count, in_memory - first));
    r->data = memory_.data() + first * kRecordSize;
    return true;
  }
  r->data = buf;
  size_t done = 0;
  const size_t want = r->count * kRecordSize;
  const uint64_t at = (first - in_memory) * kRecordSize;
  while (done < want) {
    const long n = PreadSome(fd_, buf + done, want - done, at + done);
    if (n <= 0) {
      if (n == 0) errno = EIO;  // the file is shorter than what was written to it
      status_ = PathError("read temporary file in", TempDir(), errno);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace conv
