// A dump read into memory as columns of numbers rather than written out as
// text: for the Python module, which hands the columns to numpy as they are.
//
// ReadDump() is the driver of such a conversion: it opens the dump as conv
// and conv-track do, with their messages, picks the engine as they do (two
// cores for a regular dump of kTwoCoreThreshold bytes or more) and runs a
// format whose writer keeps what it takes in Columns instead of writing
// text. Warnings go to a sink of the caller's; nothing reaches standard
// error.
//
// A Column lives in an anonymous mapping of its own, which grows in place
// or moves without copying its pages (mremap): a column of any length never
// stands in memory twice, and its pages can be handed over to their next
// owner (numpy) as they are.

#ifndef CONV_DUMP_COLUMNS_H_
#define CONV_DUMP_COLUMNS_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "block_writer.h"
#include "conversion.h"
#include "io.h"
#include "record.h"
#include "status.h"
#include "warnings.h"

namespace conv {

// The pages of a column: an anonymous private mapping (none at first).
class ColumnMemory {
 public:
  ColumnMemory() = default;
  ~ColumnMemory();
  ColumnMemory(ColumnMemory&& o) noexcept
      : p_(std::exchange(o.p_, nullptr)), mapped_(std::exchange(o.mapped_, 0)) {}
  ColumnMemory& operator=(ColumnMemory&&) = delete;
  ColumnMemory(const ColumnMemory&) = delete;

  // Makes the mapping at least bytes long, keeping what it holds; throws
  // std::bad_alloc when it cannot.
  void Reserve(size_t bytes);
  char* data() const { return p_; }
  size_t mapped() const { return mapped_; }
  // Hands the mapping over (null when there is none): the caller frees it
  // with FreeColumn(p, mapped).
  char* Release(size_t* mapped) {
    *mapped = std::exchange(mapped_, 0);
    return std::exchange(p_, nullptr);
  }

 private:
  char* p_ = nullptr;
  size_t mapped_ = 0;
};

// Frees a mapping that ColumnMemory::Release() handed over.
void FreeColumn(void* p, size_t mapped);

// A growing array of T (a number type) in a ColumnMemory.
template <typename T>
class Column {
 public:
  size_t size() const { return size_; }
  T* data() { return reinterpret_cast<T*>(m_.data()); }
  const T* data() const { return reinterpret_cast<const T*>(m_.data()); }
  T& operator[](size_t i) { return data()[i]; }
  const T& operator[](size_t i) const { return data()[i]; }

  // Room for n values in all, without moving again before then.
  void Reserve(size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    if (n > capacity()) m_.Reserve(n * sizeof(T));
  }
  // Adds n values, left as they are (zero, in new pages), and returns them.
  T* Extend(size_t n) {
    if (n > capacity() - size_) Reserve(std::max(size_ + n, 2 * capacity()));
    T* const at = data() + size_;
    size_ += n;
    return at;
  }
  void Append(T v) { *Extend(1) = v; }

  // Hands the pages over, as ColumnMemory::Release(); the column is empty.
  T* Release(size_t* mapped) {
    size_ = 0;
    return reinterpret_cast<T*>(m_.Release(mapped));
  }

 private:
  size_t capacity() const { return m_.mapped() / sizeof(T); }

  ColumnMemory m_;
  size_t size_ = 0;
};

// The upper bound of the records of a dump of text_bytes bytes: a byte takes
// two digits at least.
constexpr uint64_t MostRecords(uint64_t text_bytes) { return text_bytes / (2 * kRecordSize); }

// How a dump's reading ended.
struct ReadOutcome {
  enum Kind {
    kDone,     // read to its end
    kFile,     // the dump could not be opened or read: status, errno
    kPartial,  // the byte stream ends inside a record ("unexpected EOF")
    kFormat,   // the format's own error
  };
  Kind kind = kDone;
  Status status;  // the message, as conv and conv-track word it
  int err = 0;    // with kFile, errno
  // The format, once made (the dump opened), with all it kept; its output
  // is gone.
  std::unique_ptr<FormatWriter> format;
};

// What ReadDump() knows of the dump before it converts it.
struct DumpFile {
  std::string path;
  bool regular = false;
  uint64_t bytes = 0;  // of a regular dump, as it was opened; else 0
};

// Which engine ReadDump() runs: as the programs choose, or one of them.
enum class EngineChoice { kAuto, kPlain, kTwoCores };

struct ReadOptions {
  EngineChoice engine = EngineChoice::kAuto;
  // Wraps the read seam (tests: reads that fail).
  std::function<ReadFn(ReadFn)> read;
  size_t read_block = 0;  // the size of reads (0: DumpReader's)
};

// Makes the format that keeps the dump, given what is known of the file,
// with output for a writer that needs one (nothing reaches it).
using MakeKeeper =
    std::function<std::unique_ptr<FormatWriter>(const DumpFile& file, BlockWriter* output)>;

// Reads the dump at path through the format that make makes, warnings to
// warnings: the dump is opened ("open PATH: reason", "read PATH: is a
// directory" for a directory), read to its end ("read PATH: reason") and
// converted by the engine that conv-track would take. The format's Finish()
// is called only when the whole byte stream was read. Throws
// std::bad_alloc when memory runs out.
ReadOutcome ReadDump(const std::string& path, const MakeKeeper& make,
                     WarningSink* warnings, const ReadOptions& o = {});

// A format that keeps every record of the dump, as conv lists it: the
// instant and position of each, in record order.
class ListingColumns : public FormatWriter {
 public:
  // expect_records: how many records to make room for at once (a guess).
  explicit ListingColumns(uint64_t expect_records = 0);

  std::unique_ptr<BatchFormatter> NewFormatter() const override;
  std::unique_ptr<Prepared> NewPrepared(size_t max_records) override;
  Status Write(Prepared* prepared, TextBuffer* text, RecordWarnings* warnings) override;

  // Milliseconds since 1970-01-01 00:00:00 UTC: Time * 1000 + Msec.
  Column<int64_t>& time_ms() { return time_ms_; }
  // Degrees: the stored 1/10000 degrees over 10000.
  Column<double>& lat() { return lat_; }
  Column<double>& lon() { return lon_; }

 private:
  Column<int64_t> time_ms_;
  Column<double> lat_, lon_;
};

}  // namespace conv

#endif  // CONV_DUMP_COLUMNS_H_
