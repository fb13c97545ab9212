/*
 * Moves a process that runs as root over to the user and groups that own the board, before it
 * opens any file there. The owner is looked up first, then the supplementary groups, the group and
 * the user are changed in that order, and last the switch is tested by trying to go back. The
 * first step that fails ends the work with a refusal; steps already taken are not undone, so the
 * process may then hold a mixture of rights. An empty result lets the caller go on.
 */
#include "files/BoardOwner.h"

#include <cstdint>
#include <string>

namespace vantelos::files {

namespace {

constexpr std::uint32_t root = 0;
constexpr const char* refused = "cannot take the rights of the board's owner";
constexpr const char* nothingOpened = "; nothing was opened";

// Serves the failures after the owner is known, so the text can name it: for uid 1000 the first
// part ends in "(uid 1000)".
OwnerRightsRefusal refusedFor(std::uint32_t owner, const std::string& reason) {
    return {std::string(refused) + " (uid " + std::to_string(owner) + ")", reason + nothingOpened};
}

OwnerRightsRefusal failedStep(std::uint32_t owner, const std::string& step, int systemError) {
    return refusedFor(owner, step + ": " + platform::systemErrorText(systemError));
}

}  // namespace

std::optional<OwnerRightsRefusal> takeBoardOwnersRights(platform::FileSystem& fileSystem,
                                                        platform::Identity& identity,
                                                        const std::string& mainDirectory) {
    if (!identity.effectiveUserIsRoot()) return std::nullopt;

    // The board's own account may have made `data` a link to anywhere: the
    // link's owner, not its target's, says whose board this is.
    const platform::ResolveResult found = fileSystem.resolve("data");
    const std::string& data = found.path;
    // A look-up that failed says nothing of whose board this is.
    if (found.refusal != platform::Refusal::none) {
        return OwnerRightsRefusal{
            refused, data + ": " + platform::systemErrorText(found.systemError) + nothingOpened};
    }
    platform::OwnerResult owner = identity.ownerOf(data);
    // Only a missing entry or one owned by root passes the question on to the main directory; any
    // other refusal leaves the owner unknown and ends the run's attempt.
    if (owner.refusal == platform::Refusal::missingFile ||
        (owner.refusal == platform::Refusal::none && owner.user == root)) {
        // "/." names the directory itself, also where the path is a link to it.
        owner = identity.ownerOf(mainDirectory + "/.");
        if (owner.refusal != platform::Refusal::none) {
            return OwnerRightsRefusal{refused, mainDirectory + ": " +
                                                   platform::systemErrorText(owner.systemError) +
                                                   nothingOpened};
        }
    } else if (owner.refusal != platform::Refusal::none) {
        return OwnerRightsRefusal{
            refused, data + ": " + platform::systemErrorText(owner.systemError) + nothingOpened};
    }
    if (owner.user == root) return std::nullopt;

    const std::uint32_t user = owner.user;
    std::uint32_t group = owner.group;
    const platform::AccountResult account = identity.account(user);
    if (account.systemError != 0) return failedStep(user, "getpwuid", account.systemError);
    int error = 0;
    // Either branch replaces the supplementary groups inherited from root, which setgid and setuid
    // would leave in place. Without an account entry there is no name to look groups up by, so the
    // file's own group stands alone.
    if (account.found) {
        group = account.group;
        error = identity.takeGroupsOf(account.name, group);
        if (error != 0) return failedStep(user, "initgroups", error);
    } else {
        error = identity.takeOnlyGroup(group);
        if (error != 0) return failedStep(user, "setgroups", error);
    }
    // The group has to change while the process is still root; after setuid to another user the
    // system would refuse it.
    error = identity.setGroup(group);
    if (error != 0) return failedStep(user, "setgid(" + std::to_string(group) + ")", error);
    error = identity.setUser(user);
    if (error != 0) return failedStep(user, "setuid(" + std::to_string(user) + ")", error);
    // Given up for good only where it cannot be taken back.
    if (identity.setUser(root) == 0) {
        return refusedFor(user, "setuid(0) still succeeded afterwards: the switch could be undone");
    }
    return std::nullopt;
}

}  // namespace vantelos::files
