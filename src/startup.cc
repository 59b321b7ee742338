#include "startup.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <exception>
#include <new>
#include <system_error>

#include "log.h"
#include "sys.h"

namespace conv {

namespace {

// The descriptor of the output file to empty, or -1; read by the terminate
// handler on whichever thread dies.
std::atomic<int> output_to_empty{-1};
static_assert(std::atomic<int>::is_always_lock_free);

std::terminate_handler previous_handler = nullptr;

// Empties the output named by OutputToEmpty, if any. Another thread may still
// be writing to it: the descriptor is first turned into /dev/null, so that
// no later write reaches the file, and a write under way is waited for (it
// holds the file's position lock, which lseek takes too).
void EmptyOutput() {
  const int fd = output_to_empty.exchange(-1);
  if (fd < 0) return;
  const int file = dup(fd);
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (file >= 0 && null >= 0 && dup3(null, fd, O_CLOEXEC) == fd) {
    lseek(file, 0, SEEK_CUR);
    (void)!ftruncate(file, 0);
  } else {
    (void)!ftruncate(fd, 0);
  }
}

// True when std::terminate() was called for lack of memory or of a thread:
// with a std::bad_alloc or a thread that could not be started, or with no
// exception at all (none could be made).
bool OutOfMemory() {
  if (!std::current_exception()) return true;
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return true;
  } catch (const std::system_error& e) {
    return e.code() == std::errc::resource_unavailable_try_again;
  } catch (...) {
    return false;
  }
}

void OnTerminate() {
  if (OutOfMemory()) {
    EmptyOutput();
    Fatal("out of memory");
  }
  if (previous_handler != nullptr) previous_handler();
  std::abort();
}

}  // namespace

void StartUp() {
  OpenStandardDescriptors();
  IgnoreWriteSignals();
  previous_handler = std::set_terminate(OnTerminate);
}

OutputToEmpty::OutputToEmpty(int fd) { output_to_empty.store(fd); }

OutputToEmpty::~OutputToEmpty() { output_to_empty.store(-1); }

}  // namespace conv
