#include "dump_columns.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <new>
#include <thread>

#include "block_writer.h"
#include "driver.h"
#include "dump_reader.h"
#include "engine.h"
#include "pipeline.h"
#include "record.h"
#include "sys.h"

namespace conv {

namespace {

constexpr size_t kPage = 4096;
// Mappings from this size on ask for large pages: a column of millions of
// values then costs a few hundred page faults, not a few hundred thousand.
constexpr size_t kLargePage = 2 << 20;

size_t RoundUp(size_t n, size_t to) { return (n + to - 1) / to * to; }

void AskLargePages(char* p, size_t bytes) {
  if (bytes >= kLargePage) (void)madvise(p, bytes, MADV_HUGEPAGE);  // a hint
}

}  // namespace

ColumnMemory::~ColumnMemory() { FreeColumn(p_, mapped_); }

void FreeColumn(void* p, size_t mapped) {
  if (p != nullptr) munmap(p, mapped);
}

void ColumnMemory::Reserve(size_t bytes) {
  if (bytes <= mapped_) return;
  // Large mappings in whole large pages, so that they can be backed by
  // them; and never less than a page.
  const size_t want = RoundUp(bytes, bytes >= kLargePage ? kLargePage : kPage);
  if (want < bytes) throw std::bad_alloc();  // wrapped round
  void* p;
  if (p_ == nullptr) {
    // Reserved, not committed: pages that are never written cost nothing.
    p = mmap(nullptr, want, PROT_READ | PROT_WRITE,
             MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  } else {
    p = mremap(p_, mapped_, want, MREMAP_MAYMOVE);
  }
  if (p == MAP_FAILED) throw std::bad_alloc();
  p_ = static_cast<char*>(p);
  mapped_ = want;
  AskLargePages(p_, mapped_);
}

namespace {

// The output of a conversion that writes none.
bool WriteNothing(const char* /*p*/, size_t /*n*/) { return true; }

}  // namespace

ReadOutcome ReadDump(const std::string& path, const MakeKeeper& make,
                     WarningSink* warnings, const ReadOptions& o) {
  auto file_error = [&path](std::string_view verb, int err) {
    ReadOutcome failed;
    failed.kind = ReadOutcome::kFile;
    failed.status = PathError(verb, path, err);
    failed.err = err;
    return failed;
  };
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return file_error("open", errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st;
  if (fstat(fd, &st) != 0) return file_error("open", errno);
  if (S_ISDIR(st.st_mode)) return file_error("read", EISDIR);

  ReadOutcome out;
  DumpFile file;
  file.path = path;
  file.regular = S_ISREG(st.st_mode);
  file.bytes = file.regular ? static_cast<uint64_t>(st.st_size) : 0;
  bool two_cores = file.bytes >= kTwoCoreThreshold &&
                   std::thread::hardware_concurrency() >= 2;
  if (o.engine != EngineChoice::kAuto) two_cores = o.engine == EngineChoice::kTwoCores;

  // Only fill reads the dump, one thread at a time; the engines join their
  // threads before they return.
  int read_errno = 0;
  ReadFn read = [fd, &read_errno](char* buf, size_t n) {
    const long got = ReadSome(fd, buf, n);
    if (got < 0) read_errno = errno;
    return got;
  };
  if (o.read) read = o.read(std::move(read));
  DumpReader dump(std::move(read), path,
                  o.read_block > 0 ? o.read_block : DumpReader::kReadBlock);
  BlockWriter output(WriteNothing, path);
  out.format = make(file, &output);
  Conversion c;
  c.dump = &dump;
  c.warnings = warnings;
  c.format = out.format.get();
  c.output = &output;
  const Outcome done = two_cores ? ConvertOnTwoCores(c) : ConvertPlain(c);
  if (!done.read.ok()) {
    out.kind = ReadOutcome::kFile;
    out.status = done.read;
    out.err = read_errno != 0 ? read_errno : EIO;
  } else if (!done.format.ok()) {
    out.kind = ReadOutcome::kFormat;
    out.status = done.format;
  } else if (done.partial) {
    out.kind = ReadOutcome::kPartial;
    out.status = Status::Error("unexpected EOF");
  }
  return out;
}

namespace {

// A batch of the listing's columns.
struct ListingBatch : Prepared {
  explicit ListingBatch(size_t most)
      : time_ms(new int64_t[most]), lat(new double[most]), lon(new double[most]) {}
  std::unique_ptr<int64_t[]> time_ms;
  std::unique_ptr<double[]> lat, lon;
  size_t count = 0;
};

class ListingColumnsFormatter : public BatchFormatter {
 public:
  void Prepare(const Records& r, Prepared* prepared, TextBuffer* /*text*/) override {
    ListingBatch& b = *static_cast<ListingBatch*>(prepared);
    const uint8_t* record = r.data;
    for (size_t i = 0; i < r.count; ++i, record += kRecordSize) {
      data d;
      Decode(record, &d);
      b.time_ms[i] = static_cast<int64_t>(d.Time) * 1000 + d.Msec;
      b.lat[i] = d.Latitude / 10000.0;
      b.lon[i] = d.Longitude / 10000.0;
    }
    b.count = r.count;
  }
};

}  // namespace

ListingColumns::ListingColumns(uint64_t expect_records) {
  time_ms_.Reserve(expect_records);
  lat_.Reserve(expect_records);
  lon_.Reserve(expect_records);
}

std::unique_ptr<BatchFormatter> ListingColumns::NewFormatter() const {
  return std::make_unique<ListingColumnsFormatter>();
}

std::unique_ptr<Prepared> ListingColumns::NewPrepared(size_t max_records) {
  return std::make_unique<ListingBatch>(max_records);
}

Status ListingColumns::Write(Prepared* prepared, TextBuffer* /*text*/,
                             RecordWarnings* /*warnings*/) {
  const ListingBatch& b = *static_cast<ListingBatch*>(prepared);
  std::copy_n(b.time_ms.get(), b.count, time_ms_.Extend(b.count));
  std::copy_n(b.lat.get(), b.count, lat_.Extend(b.count));
  std::copy_n(b.lon.get(), b.count, lon_.Extend(b.count));
  return Status::OK();
}

}  // namespace conv
