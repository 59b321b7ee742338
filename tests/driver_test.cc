// The driver on real files, with reads and writes failed through its seams:
// what is left of the listing, and the one error, on both engines (a dump
// of 8 MiB or more is converted on two cores).

#include "driver.h"

#include <errno.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "line_format.h"
#include "listing.h"
#include "dump_text.h"
#include "program.h"
#include "test_util.h"
#include "tmp_dir.h"

namespace conv {
namespace {

namespace fs = std::filesystem;
using namespace conv::test;

struct DumpSize {
  const char* name;
  size_t records;
};

void PrintTo(const DumpSize& d, std::ostream* os) { *os << d.name; }

class DriverTest : public ::testing::TestWithParam<DumpSize> {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/driver_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    dump_ = (dir_ / "in.dump").string();
    listing_ = (dir_ / "out.txt").string();
    // Every 500th line carries no data, so warnings come all through.
    bytes_ = EncodeRecords(Track(GetParam().records, 3));
    std::string text;
    std::istringstream lines(DumpText(bytes_));
    int n = 0;
    for (std::string line; std::getline(lines, line); ++n) {
      text += line + "\n";
      if (n % 500 == 0) {
        text += "-- " + std::to_string(n) + "\n";
        ++warnings_;
      }
    }
    std::ofstream(dump_, std::ios::binary) << text;
    if (GetParam().records > 100000) {
      ASSERT_GE(fs::file_size(dump_), kTwoCoreThreshold);
    }
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Converts with seams; the warnings it logs are counted.
  Status Run(const Seams& seams) {
    testing::internal::CaptureStderr();
    const Status s =
        Convert(dump_, listing_, ListingFormats(cctz::utc_time_zone()), seams);
    const std::string err = testing::internal::GetCapturedStderr();
    logged_warnings_ = 0;
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);) {
      if (line.find("Line not matched") != std::string::npos) ++logged_warnings_;
    }
    return s;
  }

  std::string WantListing() const {
    std::string text;
    data d;
    for (size_t at = 0; at + kRecordSize <= bytes_.size(); at += kRecordSize) {
      Decode(bytes_.data() + at, &d);
      text += ReferenceLine(d, cctz::utc_time_zone());
    }
    return text;
  }

  fs::path dir_;
  std::string dump_, listing_;
  Bytes bytes_;
  int warnings_ = 0;
  int logged_warnings_ = 0;
};

TEST_P(DriverTest, Converts) {
  EXPECT_TRUE(Run({}).ok());
  EXPECT_TRUE(ReadFile(listing_) == WantListing());
  EXPECT_EQ(logged_warnings_, warnings_);
}

// A read error after part of the listing was written: the listing is
// emptied again, as if the whole dump had been read first.
TEST_P(DriverTest, ReadErrorEmptiesTheListing) {
  const size_t fail_after = fs::file_size(dump_) * 2 / 3;
  std::atomic<uint64_t> written{0};
  Seams seams;
  seams.read = [fail_after, read = size_t{0}](ReadFn inner) mutable -> ReadFn {
    return [inner, fail_after, &read](char* buf, size_t n) -> long {
      if (read >= fail_after) {
        errno = EIO;
        return -1;
      }
      const long r = inner(buf, std::min(n, fail_after - read));
      if (r > 0) read += static_cast<size_t>(r);
      return r;
    };
  };
  seams.write = [&](WriteFn inner) -> WriteFn {
    return [inner, &written](const char* p, size_t n) {
      written += n;
      return inner(p, n);
    };
  };
  const Status s = Run(seams);
  EXPECT_EQ(s.message(), "read " + dump_ + ": input/output error");
  EXPECT_GT(written.load(), 0u) << "nothing was written before the error";
  EXPECT_EQ(fs::file_size(listing_), 0u);
  EXPECT_GT(logged_warnings_, 0);
}

// A failed write: the dump is still read to its end for its warnings, then
// the write error is the one error.
TEST_P(DriverTest, WriteErrorComesAfterAllWarnings) {
  Seams seams;
  seams.write = [](WriteFn inner) -> WriteFn {
    return [inner, calls = 0](const char* p, size_t n) mutable {
      if (++calls >= 2) {
        errno = ENOSPC;
        return false;
      }
      return inner(p, n);
    };
  };
  const Status s = Run(seams);
  EXPECT_EQ(s.message(), "write " + listing_ + ": no space left on device");
  EXPECT_EQ(logged_warnings_, warnings_);
  const std::string listing = ReadFile(listing_);
  EXPECT_LT(listing.size(), WantListing().size());
  EXPECT_EQ(WantListing().compare(0, listing.size(), listing), 0);
}

// Memory running out, while reading or while writing: "out of memory", and
// the listing is emptied.
TEST_P(DriverTest, OutOfMemoryEmptiesTheListing) {
  for (int at : {1, 3}) {
    for (bool in_write : {false, true}) {
      SCOPED_TRACE(std::string(in_write ? "write" : "read") + " call " +
                   std::to_string(at));
      Seams seams;
      auto counted = [at](auto inner) {
        return [inner, at, calls = 0](auto... args) mutable {
          if (++calls == at) throw std::bad_alloc();
          return inner(args...);
        };
      };
      if (in_write) {
        seams.write = [&](WriteFn inner) -> WriteFn { return counted(inner); };
      } else {
        seams.read = [&](ReadFn inner) -> ReadFn { return counted(inner); };
      }
      const Status s = Run(seams);
      EXPECT_EQ(s.message(), "out of memory");
      EXPECT_EQ(fs::file_size(listing_), 0u);
    }
  }
}

// A pipe as the output, fed a dump whose byte stream is larger than what
// is held in memory: the rest goes to a temporary file, and nothing reaches
// the pipe before the whole dump has been read, or at all when that fails.
class DriverPipeTest : public ::testing::Test {
 protected:
  // Converts kRepeats copies of block_ (read through the seam, whatever the
  // dump file holds), the listing going to a pipe; returns the error and
  // sets got_ to what came through the pipe.
  Status Run(size_t fail_after = SIZE_MAX) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    std::string got;
    std::thread drain([&got, fd = fds[0]] {
      char buf[1 << 16];
      for (long n; (n = read(fd, buf, sizeof buf)) > 0;) got.append(buf, n);
      close(fd);
    });
    Seams seams;
    seams.read = [this, fail_after](ReadFn) -> ReadFn {
      return [this, fail_after, at = size_t{0}](char* buf, size_t n) mutable -> long {
        const size_t total = block_.size() * kRepeats;
        if (at >= fail_after) {
          errno = EIO;
          return -1;
        }
        n = std::min({n, total - at, fail_after - at, block_.size() - at % block_.size()});
        std::memcpy(buf, block_.data() + at % block_.size(), n);
        at += n;
        return static_cast<long>(n);
      };
    };
    testing::internal::CaptureStderr();
    const Status s = Convert("/dev/null", "/proc/self/fd/" + std::to_string(fds[1]),
                             ListingFormats(cctz::utc_time_zone()), seams);
    testing::internal::GetCapturedStderr();
    close(fds[1]);
    drain.join();
    got_ = std::move(got);
    return s;
  }

  void SetUp() override {
    const Bytes bytes = EncodeRecords(Track(8192, 5));
    block_ = DumpText(bytes);
    data d;
    for (size_t at = 0; at < bytes.size(); at += kRecordSize) {
      Decode(bytes.data() + at, &d);
      listing_ += ReferenceLine(d, cctz::utc_time_zone());
    }
  }

  // A byte stream of kRepeats * 128 KiB: past the 4 MiB held in memory.
  static constexpr size_t kRepeats = 300;
  std::string block_, listing_, got_;
};

TEST_F(DriverPipeTest, TheWholeListingAfterTheWholeDump) {
  ASSERT_TRUE(Run().ok());
  ASSERT_EQ(got_.size(), listing_.size() * kRepeats);
  for (size_t i = 0; i < kRepeats; ++i) {
    ASSERT_EQ(got_.compare(i * listing_.size(), listing_.size(), listing_), 0) << i;
  }
}

TEST_F(DriverPipeTest, AReadErrorLeavesThePipeEmpty) {
  const Status s = Run(block_.size() * (kRepeats - 1));
  EXPECT_EQ(s.message(), "read /dev/null: input/output error");
  EXPECT_EQ(got_.size(), 0u);
}

TEST_F(DriverPipeTest, ATemporaryFileThatCannotBeMadeLeavesThePipeEmpty) {
  const Status s = [this] {
    const ScopedTmpDir tmp("/nonexistent-conv-driver");
    return Run();
  }();
  EXPECT_EQ(s.message(),
            "create temporary file in /nonexistent-conv-driver: no such file or directory");
  EXPECT_EQ(got_.size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Engines, DriverTest,
                         ::testing::Values(DumpSize{"plain", 40000},
                                           DumpSize{"two_cores", 160000}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace conv
