#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "files/ShortMessageFile.h"

namespace vantelos::pass {

struct Run;
struct WaitingNotice;  // a notice of a batch, as Forwarding.cpp keeps it

// The most notices that are forwarded together: their copies and flags
// reach stable storage with one flush of each file, before any of them is
// marked. A crash may make the next run forward up to that many a second
// time; a flush per notice would cost more than the rest of a run.
inline constexpr std::size_t noticesPerBatch = 128;

// The notices of the pass that wait to be forwarded, kept as values, so
// that reading on does not disturb them. A batch is forwarded in four
// phases:
//   1. copies and flags: for each notice, in record order, its copy is
//      appended at the next free record and its user's flag is set;
//   2. flushes: the short-message file, and the user file where a flag byte
//      was written;
//   3. marks: each notice is marked, in record order;
//   4. echoes: each notice's line, in record order, once the interrupt keys,
//      held over phases 1 to 3, are released.
// A failure at a notice leaves the files as forwarding the notices one at a
// time would have (but for the flags of the notices after a failed mark):
// the notices before it forwarded, it and those after it waiting. Only a
// failed flush leaves the whole batch waiting, its copies undone.
class NoticeBatch {
public:
    NoticeBatch(Run& run, std::size_t limit);
    ~NoticeBatch();
    NoticeBatch(const NoticeBatch&) = delete;
    NoticeBatch& operator=(const NoticeBatch&) = delete;

    // Notice k, as read, joins the batch, which is forwarded once it holds
    // `limit` notices. A notice whose user number is bad has the batch
    // forwarded first; then it is marked, as it must not stop every later
    // run, echoed, and its failure raised.
    void add(std::int32_t k, const files::ShortMessageRecord& notice);
    // Forwards the notices that wait; a failure is raised once the batch is
    // done with.
    void forward();
    // Forwards them before the failure that ends the pass is reported, which
    // stays the first: a failure of this adds a report line, as a refused
    // step of an undo does.
    void forwardBeforeTheReport();

private:
    void forwardBatch(bool beforeTheReport);

    Run& run_;
    std::size_t limit_;
    std::vector<WaitingNotice> waiting_;
};

}  // namespace vantelos::pass
