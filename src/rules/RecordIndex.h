#pragma once

#include "numbers/Numbers.h"

namespace vantelos::rules {

// Steps a record index over the pass as the pass does: from 1, moved on by
// one stored single, while it is not past the limit. The index is the
// caller's, so that it stays a counter of the run.
template <typename Visit>
void forEachRecordIndex(float& index, float limit, Visit visit) {
    for (index = 1.0f; !(index > limit); index = numbers::countUp(index)) visit(index);
}

}  // namespace vantelos::rules
