// The two-core engine: runs a conversion (conversion.h) on the calling
// thread and one more, with exactly the result of the plain pipeline.
//
// The work goes in batches through three stages:
//   fill    read and parse the next part of the dump into a batch's record
//           bytes and held-back warnings (one thread at a time, in order);
//   format  turn a batch's records into text (either thread, at once);
//   drain   pass on a batch's warnings, then write its text (one thread at a
//           time, in order).
// A ring of a few batches bounds the memory, whatever the dump's size. With
// hold, the whole dump is read first, the plain way, and only formatting and
// writing go in batches.
//
// Threads: c.warnings and c.output are called from both threads but never at
// once; the engine's lock orders the calls. Each thread makes its own
// formatter. An exception on either thread (std::bad_alloc) stops both and is
// rethrown on the calling thread once the other has ended. When no second
// thread can be started, the calling thread does all the work.

#ifndef CONV_ENGINE_H_
#define CONV_ENGINE_H_

#include "conversion.h"

namespace conv {

Outcome ConvertOnTwoCores(const Conversion& c);

}  // namespace conv

#endif  // CONV_ENGINE_H_
