// The two-core engine: runs a conversion (conversion.h) on the calling
// thread and one more, with exactly the result of the plain pipeline.
//
// The work goes in batches, one part of the dump text each, through five
// stages:
//   fill    read the next part of the text             one thread at a time
//   parse   its lines into record bytes and warnings   either thread, at once
//   stitch  the bytes of a record cut between batches  one thread at a time
//   format  the whole records into text                either thread, at once
//   drain   pass on the warnings, write the text       one thread at a time
// The ordered stages take the batches in order. A formatter that must see
// the records in order (an export whose text depends on the records before)
// prepares batches at once in the format stage, then takes them one at a
// time, in order, in a stage of its own before drain. A ring of a few batches
// bounds the memory, whatever the dump's size; a batch holds its warnings as
// places in its own text, so a dump of nothing but bad lines needs no more.
// With hold, the bytes of all batches are gathered first, and the records
// formatted and written only once the whole dump has been read.
//
// Threads: c.warnings and c.output are called from both threads but never at
// once; the engine's lock orders the calls. Each thread makes its own
// formatter. An exception on either thread (std::bad_alloc) stops both and is
// rethrown on the calling thread once the other has ended. When no second
// thread can be started, the plain pipeline does the work.

#ifndef CONV_ENGINE_H_
#define CONV_ENGINE_H_

#include "conversion.h"

namespace conv {

Outcome ConvertOnTwoCores(const Conversion& c);

}  // namespace conv

#endif  // CONV_ENGINE_H_
