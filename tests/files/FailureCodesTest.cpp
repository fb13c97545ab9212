#include <gtest/gtest.h>

#include "failure/RunFailure.h"
#include "files/FailureCodes.h"
#include "support/RefusalName.h"

namespace vantelos {
namespace {

using files::Operation;
using platform::Refusal;

// The code for each kind of refusal, by the family of the operation that met
// it. Device troubles give the same code whatever was being done. A refused
// length is refused as a read is, 63 only for a length too large to count;
// a refused close as a write is (a full disk that only the close reports is
// 61), except that no offset is refused there. The system's want of memory
// is 7 at an open alone.
TEST(FailureCodesTest, EachKindMapsToTheCodeOfEachOperationFamily) {
    struct Row {
        Refusal kind;
        int open;
        int transfer;
        int length;
        int close;
    };
    const Row rows[] = {
        // The file is reported missing right after it was made.
        {Refusal::missingFile, 53, 75, 75, 75},
        {Refusal::missingDirectory, 76, 75, 75, 75},
        {Refusal::sharingConflict, 70, 70, 70, 70},
        // No room for a new directory entry.
        {Refusal::directoryFull, 67, 75, 75, 75},
        {Refusal::diskFull, 67, 61, 61, 61},
        {Refusal::writeProtected, 70, 70, 70, 70},
        {Refusal::accessDenied, 75, 75, 75, 75},
        {Refusal::notReady, 71, 71, 71, 71},
        {Refusal::mediaError, 72, 72, 72, 72},
        {Refusal::deviceUnavailable, 68, 68, 68, 68},
        {Refusal::deviceFault, 25, 25, 25, 25},
        {Refusal::ioError, 57, 57, 57, 57},
        {Refusal::outOfMemory, 7, 75, 75, 75},
        {Refusal::badPosition, 75, 63, 63, 75},
        {Refusal::otherRefusal, 75, 75, 75, 75},
        // A directory, a device, a pipe or a socket is no board file, whatever is done.
        {Refusal::notPlainFile, 75, 75, 75, 75},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(testing::refusalName(row.kind)));
        EXPECT_EQ(files::failureCode(Operation::open, row.kind), row.open);
        EXPECT_EQ(files::failureCode(Operation::transfer, row.kind), row.transfer);
        EXPECT_EQ(files::failureCode(Operation::length, row.kind), row.length);
        EXPECT_EQ(files::failureCode(Operation::close, row.kind), row.close);

        try {
            files::raiseIfRefused(Operation::transfer, row.kind);
            ADD_FAILURE() << "a refusal must raise";
        } catch (const RunFailure& failure) {
            EXPECT_EQ(failure.code(), row.transfer);
        }
    }
    EXPECT_NO_THROW(files::raiseIfRefused(Operation::open, Refusal::none));
}

// A refused cut-back gives a write's code, whatever the kind, and never 63:
// nothing is positioned there, and the advice for 63 (archive or pack the
// file) would be wrong.
TEST(FailureCodesTest, ARefusedCutBackGivesAWritesCode) {
    struct Row {
        Refusal kind;
        int code;
    };
    const Row rows[] = {
        {Refusal::diskFull, 61},          {Refusal::sharingConflict, 70},
        {Refusal::writeProtected, 70},    {Refusal::ioError, 57},
        {Refusal::notReady, 71},          {Refusal::mediaError, 72},
        {Refusal::deviceUnavailable, 68}, {Refusal::deviceFault, 25},
        {Refusal::accessDenied, 75},      {Refusal::outOfMemory, 75},
        {Refusal::missingFile, 75},       {Refusal::missingDirectory, 75},
        {Refusal::directoryFull, 75},     {Refusal::notPlainFile, 75},
        {Refusal::otherRefusal, 75},      {Refusal::badPosition, 75},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(testing::refusalName(row.kind)));
        EXPECT_EQ(files::failureCode(Operation::cutBack, row.kind), row.code);
        if (row.kind != Refusal::badPosition) {
            EXPECT_EQ(row.code, files::failureCode(Operation::transfer, row.kind));
        }
    }
}

}  // namespace
}  // namespace vantelos
