#include <cerrno>

#include <gtest/gtest.h>

#include "platform/ErrorTableRow.h"
#include "platform/posix/PosixErrors.h"

namespace vantelos {
namespace {

using platform::Call;
using platform::Refusal;
using platform::posix::classify;

// The failure code of each error where it can meet the run: opening a file,
// making the missing short-message file, a write, a cut-back, taking a
// file's length, and a close.
TEST(ErrnoTableTest, EachErrorGivesTheCodeOfItsRow) {
    struct Row {
        const char* name;
        int error;
        testing::ErrorCodes codes;
    };
    const Row rows[] = {
        {"ENOENT", ENOENT, {53, 76, 75, 75, 75, 75}},
        {"ENOTDIR", ENOTDIR, {76, 76, 75, 75, 75, 75}},
        {"EACCES", EACCES, {75, 75, 75, 75, 75, 75}},
        {"EPERM", EPERM, {75, 75, 75, 75, 75, 75}},
        {"EBADF", EBADF, {75, 75, 75, 75, 75, 75}},
        {"EROFS", EROFS, {70, 70, 70, 70, 70, 70}},
        // A delayed write refused at the close (NFS) is a full disk too.
        {"ENOSPC", ENOSPC, {67, 67, 61, 61, 61, 61}},
        {"EDQUOT", EDQUOT, {67, 67, 61, 61, 61, 61}},
        // At an open or a create: a file too large for the call, not a full
        // disk; a write that meets it, or a close that reports it late, is one.
        {"EFBIG", EFBIG, {75, 75, 61, 61, 61, 61}},
        {"EAGAIN", EAGAIN, {70, 70, 70, 70, 70, 70}},
        {"EBUSY", EBUSY, {70, 70, 70, 70, 70, 70}},
        {"ETXTBSY", ETXTBSY, {70, 70, 70, 70, 70, 70}},
        {"EDEADLK", EDEADLK, {70, 70, 70, 70, 70, 70}},
        {"ENOLCK", ENOLCK, {70, 70, 70, 70, 70, 70}},
        {"EIO", EIO, {57, 57, 57, 57, 57, 57}},
        {"ENXIO", ENXIO, {68, 68, 68, 68, 68, 68}},
        {"ENOMEDIUM", ENOMEDIUM, {71, 71, 71, 71, 71, 71}},
        {"EMEDIUMTYPE", EMEDIUMTYPE, {72, 72, 72, 72, 72, 72}},
        // The system's want of memory is the open's own code alone.
        {"ENOMEM", ENOMEM, {7, 7, 75, 75, 75, 75}},
        {"EMFILE", EMFILE, {75, 75, 75, 75, 75, 75}},
        {"EINVAL", EINVAL, {75, 75, 63, 75, 75, 75}},
        // A length too large to count is a bad record number.
        {"EOVERFLOW", EOVERFLOW, {75, 75, 63, 75, 63, 75}},
        {"ENOTSUP", ENOTSUP, {75, 75, 75, 75, 75, 75}},
        {"an error the table does not name", ENOEXEC, {75, 75, 75, 75, 75, 75}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testing::expectErrorCodes(classify, row.error, row.codes);
    }
    // The kinds themselves where the open's fallback depends on them: only
    // a refusal of access or a conflict narrows the access.
    EXPECT_EQ(classify(EACCES, Call::open), Refusal::accessDenied);
    EXPECT_EQ(classify(EBADF, Call::transfer), Refusal::accessDenied);
    EXPECT_EQ(classify(EBADF, Call::open), Refusal::otherRefusal);
    EXPECT_EQ(classify(EMFILE, Call::open), Refusal::otherRefusal);
    EXPECT_EQ(classify(ENOTSUP, Call::open), Refusal::otherRefusal);
}

}  // namespace
}  // namespace vantelos
