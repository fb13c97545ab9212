#pragma once

// One row of a host's error table as the run meets it: the failure code of
// an error number at an open, at the making of a missing file, at a write,
// at a cut-back, at the taking of a length and at a close. Both hosts'
// table tests check their rows this way.

#include <gtest/gtest.h>

#include "files/FailureCodes.h"
#include "platform/ErrorTable.h"

namespace vantelos::testing {

struct ErrorCodes {
    int open;
    int create;
    int write;
    int cutBack;
    int length;
    int close;
};

template <typename Classify, typename Error>
void expectErrorCodes(Classify classify, Error error, const ErrorCodes& codes) {
    using files::Operation;
    using platform::Call;
    EXPECT_EQ(files::failureCode(Operation::open, classify(error, Call::open)), codes.open);
    EXPECT_EQ(files::failureCode(Operation::open, classify(error, Call::create)), codes.create);
    EXPECT_EQ(files::failureCode(Operation::transfer, classify(error, Call::transfer)),
              codes.write);
    // A file is cut back, and closed, by a call of its own (Call::other).
    EXPECT_EQ(files::failureCode(Operation::cutBack, classify(error, Call::other)), codes.cutBack);
    EXPECT_EQ(files::failureCode(Operation::length, classify(error, Call::length)), codes.length);
    EXPECT_EQ(files::failureCode(Operation::close, classify(error, Call::other)), codes.close);
}

}  // namespace vantelos::testing
