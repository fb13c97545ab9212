#pragma once

#include <optional>
#include <string>

#include "platform/Platform.h"

namespace vantelos::files {

// Why a run started by root could not take the rights of the board's owner,
// in the words that both programs print after their own name:
// "<what>: <why>". Every such line holds the words "the rights of the
// board's owner", by which the nightly wrappers tell such a run.
struct OwnerRightsRefusal {
    std::string what;
    std::string why;
};

// What a run started by root does before it touches any file of the board:
// it finds the board's owner, the owner of `data` as lstat sees it (a
// symbolic link's own owner, found without regard to case as the run finds
// it), or, where that is root or `data` is missing, the owner of the main
// directory; and when that owner is not root, it takes the owner's rights:
// the owner's groups (from its entry in the user database, or the group of
// the file that named the owner alone where it has none), then its group,
// then its user, each step checked, and checked that root's rights cannot
// be taken back. Where both owners are root the run stays root; a run by
// any other user changes nothing. `fileSystem` is rooted in the main
// directory, whose path is `mainDirectory`. Gives the refusal when a step
// failed: the caller then opens nothing.
std::optional<OwnerRightsRefusal> takeBoardOwnersRights(platform::FileSystem& fileSystem,
                                                        platform::Identity& identity,
                                                        const std::string& mainDirectory);

}  // namespace vantelos::files
