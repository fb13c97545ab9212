// The account calls of a run started by root, over POSIX calls.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Platform.h"
#include "platform/posix/PosixErrors.h"

namespace vantelos::platform {

namespace {

// Finds who owns a path and what account a user number has, and moves the process itself to other
// groups and another user. The owner from ownerOf can go to account, whose name and group then
// suit takeGroupsOf and setGroup. setUser has to come last, because a process that has given up
// root may no longer change its groups freely.
static_assert(sizeof(uid_t) <= sizeof(std::uint32_t) && sizeof(gid_t) <= sizeof(std::uint32_t),
              "user and group numbers fit the seam's");

// 0, or the error number of a call that returned non-zero.
int errorOf(int result) { return result == 0 ? 0 : errno; }

class HostIdentity final : public Identity {
public:
    bool effectiveUserIsRoot() override { return ::geteuid() == 0; }

    OwnerResult ownerOf(const std::string& path) override {
        struct stat info {};
        // lstat does not follow a symbolic link, so the owner reported is the link's own, not its
        // target's.
        if (posix::uninterrupted([&] { return ::lstat(path.c_str(), &info); }) != 0) {
            // ENOENT, nothing under the name, is missingFile by the table.
            const int error = errno;
            return {0, 0, posix::classify(error, Call::other), error};
        }
        return {info.st_uid, info.st_gid, Refusal::none, 0};
    }

    AccountResult account(std::uint32_t user) override {
        std::vector<char> buffer(4096);
        for (;;) {
            passwd entry{};
            passwd* found = nullptr;
            const int error = ::getpwuid_r(static_cast<uid_t>(user), &entry, buffer.data(),
                                           buffer.size(), &found);
            // getpwuid_r returns its error instead of setting errno. ERANGE means the entry did
            // not fit: the buffer doubles from 4096 up to 1048576 bytes, eight times at most, and
            // ERANGE at that size is returned as a failure.
            if (error == ERANGE && buffer.size() < (std::size_t{1} << 20)) {
                buffer.resize(buffer.size() * 2);
                continue;
            }
            if (found != nullptr) return {true, entry.pw_name, entry.pw_gid, 0};
            // Some user databases say "no such entry" with one of these.
            if (error == 0 || error == ENOENT || error == ESRCH || error == EBADF ||
                error == EPERM) {
                return {};
            }
            return {false, {}, 0, error};
        }
    }

    int takeGroupsOf(const std::string& name, std::uint32_t group) override {
        return errorOf(::initgroups(name.c_str(), static_cast<gid_t>(group)));
    }

    int takeOnlyGroup(std::uint32_t group) override {
        const auto only = static_cast<gid_t>(group);
        // Replaces the whole supplementary list; the process's primary group stays until setGroup.
        return errorOf(::setgroups(1, &only));
    }

    int setGroup(std::uint32_t group) override {
        return errorOf(::setgid(static_cast<gid_t>(group)));
    }

    // Called as root, setuid changes the real, effective and saved ids together, so there is no
    // way back.
    int setUser(std::uint32_t user) override { return errorOf(::setuid(static_cast<uid_t>(user))); }
};

}  // namespace

Identity& hostIdentity() {
    static HostIdentity identity;
    return identity;
}

}  // namespace vantelos::platform
