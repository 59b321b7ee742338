// The byte stream of a held conversion (conversion.h): its whole records,
// gathered in order while the dump is read and read back once it has all
// been read. The first bytes stay in memory (Conversion::held_in_memory);
// the rest go to an unlinked temporary file in TempDir() (sys.h), so that
// memory stays bounded whatever the dump's size.
//
// Thread rule: one thread at a time.

#ifndef CONV_HELD_RECORDS_H_
#define CONV_HELD_RECORDS_H_

#include <cstddef>
#include <cstdint>

#include "byte_stream.h"
#include "conversion.h"
#include "status.h"

namespace conv {

class HeldRecords {
 public:
  // Holds the first in_memory bytes in memory.
  explicit HeldRecords(size_t in_memory);
  ~HeldRecords();
  HeldRecords(const HeldRecords&) = delete;
  HeldRecords& operator=(const HeldRecords&) = delete;

  // Appends count whole records. After a failure of the temporary file, it
  // appends nothing more. Throws std::bad_alloc when memory runs out.
  void Append(const uint8_t* records, size_t count);

  // The first failure of the temporary file: "create temporary file in
  // DIR: reason", "write temporary file in DIR: reason" or, from Read(),
  // "read temporary file in DIR: reason".
  const Status& status() const { return status_; }

  // The number of records held.
  uint64_t count() const { return count_; }

  // Sets *r to the run of up to max records from index first, which are
  // either in memory or copied to buf (room for max records). False when
  // reading them fails (see status()).
  bool Read(uint64_t first, size_t max, uint8_t* buf, Records* r);

 private:
  size_t in_memory_;
  ByteStream memory_;  // the first records
  int fd_ = -1;        // the temporary file with the rest
  uint64_t count_ = 0;
  Status status_;
};

}  // namespace conv

#endif  // CONV_HELD_RECORDS_H_
