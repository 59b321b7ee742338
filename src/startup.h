// What conv and conv-track set up first thing in main, and how running out
// of memory ends them wherever it happens.
//
// Memory can run out anywhere, even before the first exception can be made:
// libstdc++ then calls std::terminate() without one. After StartUp(), a
// std::bad_alloc that nothing catches (on any thread), a failure to start a
// thread that nothing catches, and std::terminate() with no exception all end
// the process with the fatal log line "out of memory" and exit status 1,
// never with a signal. The output file named by OutputToEmpty, if any, is
// emptied first, as the driver empties it when it catches std::bad_alloc
// itself. Any other exception that reaches std::terminate() is a bug, and
// ends the process as it would without StartUp().

#ifndef CONV_STARTUP_H_
#define CONV_STARTUP_H_

namespace conv {

// Opens the standard descriptors that are closed, ignores the write signals
// (sys.h) and installs the handling of memory running out. Call first thing
// in main, before anything allocates memory.
void StartUp();

// Names the descriptor fd, a regular output file, as the file to empty
// should the process die of memory, for as long as this object lives
// (fd -1: none). Only one at a time. Construction and destruction are
// async-signal-safe and allocate nothing.
class OutputToEmpty {
 public:
  explicit OutputToEmpty(int fd);
  ~OutputToEmpty();
  OutputToEmpty(const OutputToEmpty&) = delete;
  OutputToEmpty& operator=(const OutputToEmpty&) = delete;
};

}  // namespace conv

#endif  // CONV_STARTUP_H_
