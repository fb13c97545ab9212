#include "show/BoardReader.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "failure/RunFailure.h"
#include "files/BlockReader.h"
#include "files/BoardOwner.h"
#include "files/FailureCodes.h"
#include "files/ShortMessageFile.h"
#include "files/UserFile.h"
#include "numbers/Numbers.h"
#include "platform/Platform.h"
#include "show/Forecast.h"

namespace vantelos::show {

using files::ShortMessageFile;
using files::ShortMessageRecord;
using files::UserFile;

namespace {

FileError systemFailure(std::string name, platform::Refusal refusal, int systemError) {
    return {std::move(name), platform::systemErrorText(systemError), refusal, {}};
}

// A board file's name as the user finds it from where vantelos-show was
// started: DIR, then the name as found, with the host's own separator.
std::string pathFromHere(std::string_view root, std::string_view name) {
    const char separator = platform::hostPathSeparator();
    const auto isSeparator = [separator](char c) { return c == '/' || c == separator; };
    std::string path;
    if (root != ".") {
        path = root;
        while (path.size() > 1 && isSeparator(path.back())) path.pop_back();
        if (!isSeparator(path.back())) path += '/';
    }
    path += name;
    if (separator != '/') std::replace(path.begin(), path.end(), '/', separator);
    return path;
}

// What a refused user file means for a run in DIR: the location notice,
// for the cause the refusal names.
void explainLocationNotice(FileError& error) {
    using platform::Refusal;
    if (error.refusal == Refusal::missingDirectory)
        error.hints.emplace_back("DIR must be the board's main directory, the one that holds data");
    const char* cause = "the user file cannot be read";
    if (error.refusal == Refusal::missingFile || error.refusal == Refusal::missingDirectory)
        cause = "there is no user file";
    if (error.refusal == Refusal::notPlainFile) cause = "the user file is not a plain file";
    error.hints.push_back(std::string("vantelos would print the location notice there: ") + cause);
}

// One of the board's files, opened for reading only: never made, locked,
// truncated or written.
class ReadOnlyFile {
public:
    ReadOnlyFile(platform::FileSystem& fileSystem, std::string_view root,
                 std::string_view boardName)
        : fileSystem_(fileSystem), resolved_(fileSystem.resolve(boardName)) {
        // The name as found, relative to the board, with '/' between parts;
        // the host's separator may be '\\', so it is turned into '/' before
        // the separators after the board's own name are cut off.
        name_ = resolved_.path;
        if (root != "." && name_.starts_with(root)) name_.erase(0, root.size());
        std::replace(name_.begin(), name_.end(), '\\', '/');
        name_.erase(0, name_.find_first_not_of('/'));
        shownName_ = pathFromHere(root, name_);
    }
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
    ~ReadOnlyFile() {
        // Only read: a refused close loses nothing.
        if (handle_ != platform::noFile) (void)fileSystem_.close(handle_);
    }

    const std::string& name() const { return name_; }

    const std::string& path() const { return resolved_.path; }

    // Opens the file and takes its length; gives the open's refusal, if
    // any. A name that could not be looked up, and a refused length, are
    // errors: nothing can be said of what stands under the name.
    platform::OpenResult tryOpen() {
        if (resolved_.refusal != platform::Refusal::none)
            throw systemFailure(shownName_, resolved_.refusal, resolved_.systemError);
        const platform::OpenResult opened =
            fileSystem_.open(resolved_.path, platform::AccessMode::readOnly);
        if (opened.refusal != platform::Refusal::none) return opened;
        handle_ = opened.handle;
        const platform::LengthResult length = fileSystem_.length(handle_);
        if (length.refusal != platform::Refusal::none)
            throw systemFailure(shownName_, length.refusal, length.systemError);
        length_ = length.length;
        return opened;
    }
    // The error for a refused open.
    FileError refused(const platform::OpenResult& opened) const {
        // The system has no words for this one: it is this program's rule.
        if (opened.refusal == platform::Refusal::notPlainFile) {
            return FileError{shownName_, "not a plain file", opened.refusal, {}};
        }
        return systemFailure(shownName_, opened.refusal, opened.systemError);
    }
    void open() {
        const platform::OpenResult opened = tryOpen();
        if (opened.refusal != platform::Refusal::none) throw refused(opened);
    }

    std::uint64_t length() const { return length_; }

    // Reads up to `count` bytes at `offset`; fewer only at the end of the file.
    std::size_t read(std::uint64_t offset, std::uint8_t* buffer, std::size_t count) {
        const platform::TransferResult result = fileSystem_.readAt(handle_, offset, buffer, count);
        if (result.refusal != platform::Refusal::none)
            throw systemFailure(shownName_, result.refusal, result.systemError);
        return result.count;
    }

private:
    platform::FileSystem& fileSystem_;
    platform::ResolveResult resolved_;
    std::string name_;
    std::string shownName_;
    platform::FileHandle handle_ = platform::noFile;
    std::uint64_t length_ = 0;
};

// Reads a file's records through `reader`, by the file's own reads.
template <typename Record>
const Record& recordOf(files::BlockReader<Record>& reader, ReadOnlyFile& file,
                       std::uint64_t index) {
    return reader.record(index, [&file](std::uint64_t offset, void* buffer, std::size_t count) {
        return file.read(offset, static_cast<std::uint8_t*>(buffer), count);
    });
}

void readFlags(ReadOnlyFile& users, UserFlags& flags) {
    using UserRecord = std::array<std::uint8_t, UserFile::recordWidth>;
    files::BlockReader<UserRecord> reader;
    for (std::size_t u = 0; u < flags.present(); ++u) {
        flags.store(u, recordOf(reader, users, u)[UserFile::flagByteInRecord]);
    }
}

// Streams the records of the pass; a record past the end of the file reads
// as zero bytes, as it does for the pass. Nothing here writes, so a block
// stays as read.
template <typename Told>
void streamNotices(ReadOnlyFile& messages, std::int32_t passRecords, RunForecast& forecast,
                   Told tell) {
    files::BlockReader<ShortMessageRecord> reader;
    for (std::int32_t k = 1; k <= passRecords; ++k) {
        const ShortMessageRecord& record =
            recordOf(reader, messages, static_cast<std::uint64_t>(k - 1));
        if (const std::optional<Notice> notice = forecast.visit(k, record)) tell(*notice);
    }
}

// The code that the run's writes to the file at `path` meet, 0 where it can
// write it. Only a refusal of the access, or by a conflict, lets the run's
// open fall back to reading only; the write then fails for that refusal.
int writeRefusal(const std::string& path) {
    const platform::WriteCheck check = platform::checkWritable(path);
    if (!files::refusedForAccessOrConflict(check.refusal)) return 0;
    return files::failureCode(files::Operation::transfer, check.refusal);
}

// The directory that a missing file of this path would be made in.
std::string directoryOf(const std::string& path) {
    const std::size_t end = path.find_last_of(platform::hostPathSeparator() == '/' ? "/" : "/\\");
    if (end == std::string::npos) return ".";
    return end == 0 ? "/" : path.substr(0, end);
}

// Opens the short-message file as the run will find it, and tells whether
// it was opened. Where the run's own open would end the run, it says how in
// `facts`, with that open's code: the run opens the file for reading and
// writing, makes it where nothing stands under the name, and falls back to
// narrower access only where the access, or a conflict, is refused. A file
// that the run could open for writing alone, but this program cannot read,
// is an error.
bool openMessages(ReadOnlyFile& messages, BoardFacts& facts) {
    using platform::Refusal;
    MessageFileFacts& m = facts.messages;
    const platform::OpenResult opened = messages.tryOpen();
    if (opened.refusal == Refusal::none) {
        m.state = MessageFileState::opened;
        return true;
    }
    m.systemError = opened.systemError;
    if (opened.refusal == Refusal::missingFile) {
        if (platform::nameIsTaken(messages.path())) {
            // The run's make finds the name taken, and its second open the file missing.
            m.state = MessageFileState::leadsNowhere;
            facts.refusedCode = files::failureCode(files::Operation::open, Refusal::missingFile);
            return false;
        }
        m.state = MessageFileState::missing;
        const platform::WriteCheck made = platform::checkWritable(directoryOf(messages.path()));
        if (files::refusedForAccessOrConflict(made.refusal)) {
            m.systemError = made.systemError;
            facts.refusedCode = files::failureCode(files::Operation::open, made.refusal);
        }
        return false;
    }
    if (files::refusedForAccessOrConflict(opened.refusal) &&
        platform::checkWritable(messages.path()).refusal == Refusal::none) {
        throw messages.refused(opened);
    }
    m.state = opened.refusal == Refusal::notPlainFile ? MessageFileState::notPlainFile
                                                      : MessageFileState::notOpened;
    facts.refusedCode = files::failureCode(files::Operation::open, opened.refusal);
    return false;
}

}  // namespace

Summary showBoard(const std::string& board, Output& output) {
    // A DIR that is not there is named itself, not as the user file that
    // cannot be found in it.
    const platform::DirectoryCheck directory = platform::checkDirectory(board);
    if (directory.refusal != platform::Refusal::none)
        throw systemFailure(board, directory.refusal, directory.systemError);
    const auto fileSystem = platform::makeHostFileSystem(board);
    // Run by root, it reads with the board owner's rights, as the run does:
    // no link shows it what the owner could not read.
    if (const auto refused =
            files::takeBoardOwnersRights(*fileSystem, platform::hostIdentity(), board)) {
        throw FileError{refused->what, refused->why, platform::Refusal::accessDenied, {}};
    }

    ReadOnlyFile users(*fileSystem, board, UserFile::boardName);
    try {
        users.open();
    } catch (FileError& error) {
        explainLocationNotice(error);
        throw;
    }
    UserFlags flags(users.length());
    readFlags(users, flags);

    ReadOnlyFile messages(*fileSystem, board, ShortMessageFile::boardName);
    BoardFacts facts;
    facts.board = board;
    facts.userFileName = users.name();
    facts.userFileBytes = users.length();
    facts.flags = &flags;
    facts.messages.name = messages.name();
    WriteRefusals writes;
    writes.users = writeRefusal(users.path());
    float recordCount = 0;
    if (openMessages(messages, facts)) {
        MessageFileFacts& m = facts.messages;
        m.bytes = messages.length();
        m.records = m.bytes / ShortMessageRecord::width;
        m.partialBytes = m.bytes % ShortMessageRecord::width;
        try {
            recordCount = numbers::recordCountOf(ShortMessageFile::checkedLength(m.bytes));
            m.passRecords = passRecordsOf(recordCount);
        } catch (const RunFailure& failure) {
            facts.refusedCode = failure.code();
        }
        writes.messages = writeRefusal(messages.path());
    }

    // A run that stops before the pass reads no record, and neither does
    // this: a file of 2^31 bytes or more may be a terabyte of holes.
    const std::int32_t listed = facts.refusedCode != 0 ? 0 : facts.messages.passRecords;
    if (listed > 0 && output.measuresFirst()) {
        // The same forecast on flags of its own, so that the real one starts
        // from the flags as the run finds them.
        UserFlags measuredFlags = flags;
        RunForecast measuring(recordCount, facts.refusedCode, measuredFlags, writes);
        streamNotices(messages, listed, measuring,
                      [&output](const Notice& notice) { output.measure(notice); });
    }
    output.begin(facts);
    RunForecast forecast(recordCount, facts.refusedCode, flags, writes);
    if (listed > 0) {
        streamNotices(messages, listed, forecast,
                      [&output](const Notice& notice) { output.notice(notice); });
    }
    output.end(forecast.summary());
    return forecast.summary();
}

}  // namespace vantelos::show
