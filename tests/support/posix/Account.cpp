// Running a program as another account on a POSIX host.

#include "support/Account.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vantelos::testing {

namespace fs = std::filesystem;

namespace {

// Whether the account can search its way to `directory`: a child that
// becomes the account asks.
bool canReach(Account account, const fs::path& directory) {
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(becomeAccount(account) && ::access(directory.c_str(), X_OK) == 0 ? 0 : 1);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

bool becomeAccount(Account account) {
    return ::setgroups(0, nullptr) == 0 && ::setgid(account.group) == 0 &&
           ::setuid(account.user) == 0;
}

void letEveryoneRun(const fs::path& path) {
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
}

void giveTo(const fs::path& path, Account account) {
    const auto give = [account](const fs::path& one) {
        if (::lchown(one.c_str(), account.user, account.group) != 0) {
            throw std::system_error(errno, std::generic_category(), "lchown " + one.string());
        }
    };
    give(path);
    if (!fs::is_directory(fs::symlink_status(path))) return;
    for (const auto& entry : fs::recursive_directory_iterator(path)) give(entry.path());
}

AsAccount::AsAccount(Account account) : account_(account) {
    if (::geteuid() != 0) {
        cannotRun_ = "needs root to run a program as another user";
        return;
    }
    std::string name = (fs::temp_directory_path() / "vantelos-programs-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) {
        cannotRun_ =
            "cannot make a directory for the programs: " + std::string(std::strerror(errno));
        return;
    }
    directory_ = name;
    letEveryoneRun(directory_);
    if (!canReach(account, directory_)) {
        cannotRun_ = "uid " + std::to_string(account.user) + " cannot reach " +
                     directory_.string() + ": set TMPDIR to a directory that every user can search";
    }
}

AsAccount::~AsAccount() {
    std::error_code ignored;
    if (!directory_.empty()) fs::remove_all(directory_, ignored);
}

ProgramLaunch AsAccount::launch(const std::string& program, std::vector<std::string> arguments) {
    const fs::path copy = directory_ / fs::path(program).filename();
    if (!fs::exists(copy)) {
        fs::copy_file(program, copy);
        letEveryoneRun(copy);
    }
    ProgramLaunch launch;
    launch.arguments = std::move(arguments);
    launch.program = copy.string();
    launch.prepareChild = [account = account_] { return becomeAccount(account); };
    return launch;
}

}  // namespace vantelos::testing
