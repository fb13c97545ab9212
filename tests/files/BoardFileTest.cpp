#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "failure/RunFailure.h"
#include "files/BoardFile.h"
#include "support/Board.h"
#include "support/FaultInjectingFileSystem.h"
#include "support/RefusalName.h"

namespace vantelos {
namespace {

using platform::AccessMode;
using platform::Refusal;

// What the first open of an update meets decides what is tried next: a
// refusal of access or a sharing conflict falls back to writing only, while
// anything else fails at once.
TEST(BoardFileTest, OnlyARefusalOfAccessTriesANarrowerOpen) {
    struct Case {
        Refusal first;
        std::vector<AccessMode> opens;
        std::optional<int> code;  // the failure raised, if any
    };
    const Case cases[] = {
        {Refusal::accessDenied, {AccessMode::readWrite, AccessMode::writeOnly}, {}},
        {Refusal::sharingConflict, {AccessMode::readWrite, AccessMode::writeOnly}, {}},
        {Refusal::writeProtected, {AccessMode::readWrite, AccessMode::writeOnly}, {}},
        {Refusal::notPlainFile, {AccessMode::readWrite}, 75},
        {Refusal::ioError, {AccessMode::readWrite}, 57},
        // Too many open files, a call the file system does not offer, an
        // unknown error: a narrower open would meet it just the same.
        {Refusal::otherRefusal, {AccessMode::readWrite}, 75},
        {Refusal::outOfMemory, {AccessMode::readWrite}, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(testing::refusalName(c.first)));
        testing::TempBoard board;
        board.writeUsers("u");
        auto host = platform::makeHostFileSystem(board.root().string());
        testing::FaultInjectingFileSystem fileSystem(*host);
        fileSystem.failOperation(1, testing::Fault{c.first, {}});
        files::BoardFile file(fileSystem);
        std::optional<int> raised;
        try {
            file.openForUpdate("data\\users.dat");
        } catch (const RunFailure& failure) {
            raised = failure.code();
        }
        EXPECT_EQ(raised, c.code);
        std::vector<AccessMode> opens;
        for (const testing::LoggedOperation& op : fileSystem.log()) opens.push_back(op.mode);
        EXPECT_EQ(opens, c.opens);
    }
}

}  // namespace
}  // namespace vantelos
