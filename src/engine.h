// The two-core engine: runs a conversion (conversion.h) on the calling
// thread and one more, with exactly the result of the plain pipeline.
//
// Each batch is one part of the dump text. It goes through the stages of
// batch.h, after a fill stage that reads its text:
//   fill     read the next part of the text           one thread at a time
//   parse    its lines into bytes and held warnings   either thread, at once
//   stitch   the bytes of a record cut between parts  one thread at a time
//   prepare  the records into the format's value      either thread, at once
//   turn     warnings, Write(): text to the output    one thread at a time
// The ordered stages take the batches in order; a thread takes whichever
// stage can go on, the ordered ones first, and sleeps when none can. A ring
// of a few batches bounds the memory, whatever the dump's size; a batch
// holds its warnings as places in its own text, so a dump of nothing but bad
// lines needs no more. With hold, the batches' records are held first
// (held_records.h) and their line warnings passed on; then the held records
// are read back and go through prepare and turn in batches of
// kBatchRecords.
//
// Threads: only the turn calls c.warnings, c.format's Write() and Finish()
// and c.output, so they are never called at once; only fill calls c.dump.
// Each thread prepares with a BatchFormatter of its own. An exception on
// either thread (std::bad_alloc) stops both and is rethrown on the calling
// thread once the other has ended. When no second thread can be started, the
// calling thread does all the work.

#ifndef CONV_ENGINE_H_
#define CONV_ENGINE_H_

#include "conversion.h"

namespace conv {

Outcome ConvertOnTwoCores(const Conversion& c);

}  // namespace conv

#endif  // CONV_ENGINE_H_
