// The plain pipeline: a conversion (conversion.h) on the calling thread, the
// stages of each batch (batch.h) one after the other. The two-core engine
// must give exactly its result.

#ifndef CONV_PIPELINE_H_
#define CONV_PIPELINE_H_

#include "conversion.h"

namespace conv {

// Runs c to the end of the dump. Each part of the dump is read, parsed and
// written before the next is read, so warnings come as their lines are
// read. After a write error the dump is still read to its end, for its
// warnings. Throws std::bad_alloc when memory runs out.
Outcome ConvertPlain(const Conversion& c);

}  // namespace conv

#endif  // CONV_PIPELINE_H_
