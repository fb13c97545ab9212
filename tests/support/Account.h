#pragma once

// Running a program as another account, for the cases that need a user who
// is not root (POSIX hosts only). Only accounts that every system already
// has are used; none is made.

#include <filesystem>
#include <string>
#include <vector>

#include "support/Board.h"

namespace vantelos::testing {

struct Account {
    unsigned user;
    unsigned group;
};

// nobody, which has an entry in the user database.
inline constexpr Account nobody{65534, 65534};
// A user number that no entry names, with a group of the same number.
inline constexpr Account unlisted{4242, 4242};

// Gives `path`, and everything in it, to the account.
void giveTo(const std::filesystem::path& path, Account account);

// In a forked child: becomes the account, with its group alone; false when
// a step is refused.
bool becomeAccount(Account account);

// Lets every user read and run `path` (or enter it, a directory); only its
// owner may change it.
void letEveryoneRun(const std::filesystem::path& path);

// A case that runs programs as `account` starts them from copies in a fresh
// directory that any user can reach: the tree they were built in may not be
// (a clone inside a directory of mode 0700, as mktemp -d makes one). Only
// root can start a program as another user; without root, or where the
// account cannot reach the copies either, the case skips with the reason.
class AsAccount {
public:
    explicit AsAccount(Account account);
    ~AsAccount();
    AsAccount(const AsAccount&) = delete;
    AsAccount& operator=(const AsAccount&) = delete;

    // Empty when the programs can run as the account; else why they cannot.
    const std::string& cannotRun() const { return cannotRun_; }

    // Starts a copy of `program` as the account, with its group alone.
    ProgramLaunch launch(const std::string& program, std::vector<std::string> arguments = {});

private:
    Account account_;
    std::filesystem::path directory_;
    std::string cannotRun_;
};

#define VANTELOS_SKIP_UNLESS_RUNNABLE(as) \
    if (!(as).cannotRun().empty()) GTEST_SKIP() << (as).cannotRun()

}  // namespace vantelos::testing
