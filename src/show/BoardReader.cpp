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

    // False when the file does not exist; any other refusal is an error.
    bool openIfThere() {
        // A name that could not be looked up is refused, as the run refuses it.
        if (resolved_.refusal != platform::Refusal::none)
            throw systemFailure(shownName_, resolved_.refusal, resolved_.systemError);
        const platform::OpenResult opened =
            fileSystem_.open(resolved_.path, platform::AccessMode::readOnly);
        if (opened.refusal == platform::Refusal::missingFile) {
            missingError_ = opened.systemError;
            return false;
        }
        // The system has no words for this one: it is this program's rule.
        if (opened.refusal == platform::Refusal::notPlainFile) {
            throw FileError{shownName_, "not a plain file", opened.refusal, {}};
        }
        if (opened.refusal != platform::Refusal::none)
            throw systemFailure(shownName_, opened.refusal, opened.systemError);
        handle_ = opened.handle;
        const platform::LengthResult length = fileSystem_.length(handle_);
        if (length.refusal != platform::Refusal::none)
            throw systemFailure(shownName_, length.refusal, length.systemError);
        length_ = length.length;
        return true;
    }
    void open() {
        if (!openIfThere())
            throw systemFailure(shownName_, platform::Refusal::missingFile, missingError_);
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
    int missingError_ = 0;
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

}  // namespace

void showBoard(const std::string& board, Output& output) {
    // A DIR that is not there is named itself, not as the user file that
    // cannot be found in it.
    const platform::DirectoryCheck directory = platform::checkDirectory(board);
    if (directory.refusal != platform::Refusal::none)
        throw systemFailure(board, directory.refusal, directory.systemError);
    const auto fileSystem = platform::makeHostFileSystem(board);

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
    float recordCount = 0;
    facts.messages.name = messages.name();
    if (messages.openIfThere()) {
        MessageFileFacts& m = facts.messages;
        m.missing = false;
        m.bytes = messages.length();
        m.records = m.bytes / ShortMessageRecord::width;
        m.partialBytes = m.bytes % ShortMessageRecord::width;
        try {
            recordCount = numbers::recordCountOf(ShortMessageFile::checkedLength(m.bytes));
            m.passRecords = passRecordsOf(recordCount);
        } catch (const RunFailure& failure) {
            facts.refusedCode = failure.code();
        }
    }

    // A run that stops before the pass leaves every notice waiting: they are
    // listed from the whole records of the file.
    const auto listed =
        facts.refusedCode != 0
            ? static_cast<std::int32_t>(std::min<std::uint64_t>(facts.messages.records, INT32_MAX))
            : facts.messages.passRecords;
    if (listed > 0 && output.measuresFirst()) {
        // The same forecast on flags of its own, so that the real one starts
        // from the flags as the run finds them.
        UserFlags measuredFlags = flags;
        RunForecast measuring(recordCount, facts.refusedCode, measuredFlags);
        streamNotices(messages, listed, measuring,
                      [&output](const Notice& notice) { output.measure(notice); });
    }
    output.begin(facts);
    RunForecast forecast(recordCount, facts.refusedCode, flags);
    if (listed > 0) {
        streamNotices(messages, listed, forecast,
                      [&output](const Notice& notice) { output.notice(notice); });
    }
    output.end(forecast.summary());
}

}  // namespace vantelos::show
