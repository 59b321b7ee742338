// The plain pipeline: a conversion (conversion.h) on the calling thread,
// each stage in turn. It is the reference for the two-core engine.

#ifndef CONV_PIPELINE_H_
#define CONV_PIPELINE_H_

#include "conversion.h"

namespace conv {

// Runs c to the end of the dump. Warnings reach c.warnings as their lines are
// read. After a write error the dump is still read to its end, for its
// warnings. Throws std::bad_alloc when memory runs out.
Outcome ConvertPlain(const Conversion& c);

}  // namespace conv

#endif  // CONV_PIPELINE_H_
