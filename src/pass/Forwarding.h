#pragma once

#include <cstdint>

#include "files/ShortMessageFile.h"

namespace vantelos::pass {

struct Run;

// Forwards record k, as read, when it is an illegal-logon notice: appends a
// copy to the user it names, sets that user's notice-waiting bit, puts both
// on stable storage, then marks the notice at k and echoes the user-number
// text. A failure after the copy removes it again, but where record k may
// still hold the mark: then the copy stays and the notice counts as
// forwarded. A flag once set stays set.
void forwardIfNotice(std::int32_t k, const files::ShortMessageRecord& asRead, Run& run);

}  // namespace vantelos::pass
