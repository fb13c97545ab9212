/*
 * Reads a board's user file and short-message file and prints what the next run will do with them,
 * as a table or as JSON. runShow parses the arguments and calls show, which loads the flag bytes,
 * gathers the facts, and then streams the message records through a RunForecast into an Output.
 * The forecast and the facts share one UserFlags object, so the facts must be printed before the
 * first record is visited. A file that cannot be read is thrown as FileError from wherever it
 * happens and becomes exit status 1 in runShow, while a failure that would stop the run itself is
 * printed as part of the result.
 */
#include "show/Show.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "failure/RunFailure.h"
#include "files/ShortMessageFile.h"
#include "files/UserFile.h"
#include "numbers/Numbers.h"
#include "pass/ConsoleLine.h"
#include "platform/Platform.h"
#include "report/FatalReport.h"
#include "show/Forecast.h"

namespace vantelos::show {

using files::ShortMessageFile;
using files::ShortMessageRecord;
using files::UserFile;

namespace {

constexpr std::string_view programName = "vantelos-show";
// Whole records a read: about 64 KiB, and memory stays that size whatever
// the size of the file.
constexpr std::size_t blockRecords = 402;
// Counts user records, not bytes: readFlags multiplies it by the record width for its buffer and
// steps through the users by it.
constexpr std::size_t blockUsers = 41;

// A file that could not be read: ends the program with status 1.
struct FileError {
    // The name as ReadOnlyFile shows it, relative to the board.
    std::string name;
    // The platform's error number, which runShow turns into text.
    int systemError;
};

// One of the board's files, opened for reading only: never made, locked,
// truncated or written.
class ReadOnlyFile {
public:
    // Resolves the path but opens nothing. The file system is kept by reference and must outlive
    // this object.
    ReadOnlyFile(platform::FileSystem& fileSystem, std::string_view root,
                 std::string_view boardName)
        : fileSystem_(fileSystem), path_(fileSystem.resolve(boardName)) {
        // The name as found, relative to the board, with '/' between parts.
        name_ = path_;
        // Only name_ is shortened; path_ stays as resolved, since it is what gets opened. With
        // root "boards/a", "boards/a/X" becomes "/X" here and "X" on the next line. The root "."
        // is left out because it would take the dot off a path that merely begins with one.
        if (root != "." && name_.starts_with(root)) name_.erase(0, root.size());
        name_.erase(0, name_.find_first_not_of('/'));
        std::replace(name_.begin(), name_.end(), '\\', '/');
    }
    // A copy would hold the same handle and close it a second time.
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
    ~ReadOnlyFile() {
        // Only read: a refused close loses nothing.
        if (handle_ != platform::noFile) (void)fileSystem_.close(handle_);
    }

    const std::string& name() const { return name_; }

    // False when the file does not exist; any other refusal is an error.
    bool openIfThere() {
        const platform::OpenResult opened = fileSystem_.open(path_, platform::AccessMode::readOnly);
        if (opened.refusal == platform::Refusal::missingFile) {
            // Kept so that open() can report the reason when the caller needs the file to exist.
            missingError_ = opened.systemError;
            return false;
        }
        if (opened.refusal != platform::Refusal::none) throw FileError{name_, opened.systemError};
        // Stored before the length is asked for, so that the destructor closes the file if that
        // call fails and throws.
        handle_ = opened.handle;
        const platform::LengthResult length = fileSystem_.length(handle_);
        if (length.refusal != platform::Refusal::none) throw FileError{name_, length.systemError};
        // Taken once at opening; the record counts and the size of the flag table come from this
        // value, not from a later look at the file.
        length_ = length.length;
        return true;
    }
    // For a file the board cannot do without: here a missing file is an error like any other
    // refusal.
    void open() {
        if (!openIfThere()) throw FileError{name_, missingError_};
    }

    std::uint64_t length() const { return length_; }

    // Reads up to `count` bytes at `offset`; fewer only at the end of the file.
    std::size_t read(std::uint64_t offset, std::uint8_t* buffer, std::size_t count) {
        // Needs an open handle, so openIfThere() must have returned true or open() must have
        // returned.
        const platform::TransferResult result = fileSystem_.readAt(handle_, offset, buffer, count);
        if (result.refusal != platform::Refusal::none) throw FileError{name_, result.systemError};
        return result.count;
    }

private:
    platform::FileSystem& fileSystem_;
    std::string path_;
    std::string name_;
    platform::FileHandle handle_ = platform::noFile;
    std::uint64_t length_ = 0;
    int missingError_ = 0;
};

// The figures stay 0 for a missing file.
struct MessageFileFacts {
    std::string name;
    bool missing = true;
    std::uint64_t bytes = 0;
    std::uint64_t records = 0;
    std::uint64_t partialBytes = 0;
    // What the pass's own counter gives, which is kept apart from `records`. It stays 0 when the
    // run is refused before the pass.
    std::int32_t passRecords = 0;
};

struct BoardFacts {
    std::string board;
    MessageFileFacts messages;
    std::string userFileName;
    std::uint64_t userFileBytes = 0;
    // Borrowed from show, and must be set before begin, which dereferences it.
    const UserFlags* flags = nullptr;
    int refusedCode = 0;
};

// Whole records only, so a partial last record is not counted here even when UserFlags::present()
// counts it for its flag byte.
std::uint64_t userCount(const BoardFacts& facts) {
    return facts.userFileBytes / static_cast<std::uint64_t>(UserFile::recordWidth);
}

// ------------------------------------------------------------------ JSON

bool isUtf8(std::string_view text) {
    // Each turn takes one whole sequence. The lead byte sets its length, the sequence must fit in
    // what is left of the text, and its other bytes must have 10 as their top two bits. Empty text
    // passes.
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80         ? 1
                                   : (lead >> 5) == 6  ? 2
                                   : (lead >> 4) == 14 ? 3
                                   : (lead >> 3) == 30 ? 4
                                                       : 0;
        if (length == 0 || i + length > text.size()) return false;
        for (std::size_t j = 1; j < length; ++j) {
            if ((static_cast<unsigned char>(text[i + j]) >> 6) != 2) return false;
        }
        i += length;
    }
    return true;
}

// A JSON string. Bytes that are not UTF-8 text (always so for `bytesAsCodePoints`)
// stand for the code point of the same value; control characters are escaped.
std::string jsonString(std::string_view bytes, bool bytesAsCodePoints) {
    static constexpr char hex[] = "0123456789abcdef";
    // One answer for the whole string, so a name is never shown partly as UTF-8 and partly as
    // single bytes.
    const bool passUtf8 = !bytesAsCodePoints && isUtf8(bytes);
    std::string out = "\"";
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7F || (!passUtf8 && byte >= 0x80 && byte <= 0x9F)) {
            out += "\\u00";
            out += hex[byte >> 4];
            out += hex[byte & 0x0F];
        } else if (byte < 0x80 || passUtf8) {
            out += c;
        } else {
            // Splits the byte into its top two and low six bits: 0xFC gives 0xC3 0xBC.
            out += static_cast<char>(0xC0 | byte >> 6);
            out += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    out += '"';
    return out;
}

// The JSON names of the forecast's values, in the order of the enumerators.
constexpr std::string_view kindNames[] = {"waiting", "handled", "copy"};
constexpr std::string_view outcomeNames[] = {"forward", "stop", "wait"};
constexpr std::string_view flagNames[] = {"set", "already-set", "past-end"};

// Uses the enumerator's value as the index, with no range check, so a new enumerator needs its
// name at the same place in the array: Kind::copy is 2 and finds "copy".
template <typename Enum, std::size_t count>
std::string_view nameOf(Enum value, const std::string_view (&names)[count]) {
    return names[static_cast<std::size_t>(value)];
}

// The run's failure as the report names it: {"code": N, "message": "..."}.
std::string jsonFailure(int code) {
    // No braces here: the refusal in begin adds them, and a stopped notice takes the members into
    // its own object.
    return "\"code\": " + std::to_string(code) +
           ", \"message\": " + jsonString(report::failureMessage(code), false);
}

// Called in a fixed order: begin once, notice for each notice in record order, end once. The
// implementations rely on it, as they keep state from one call to the next.
class Output {
public:
    // show deletes the output through a pointer to this base.
    virtual ~Output() = default;
    virtual void begin(const BoardFacts& facts) = 0;
    virtual void notice(const Notice& notice) = 0;
    virtual void end(const Summary& summary) = 0;
};

// Writes the document piece by piece: begin leaves the "notices" array open and end closes it, so
// a file error between the two leaves the document unfinished.
class JsonOutput final : public Output {
public:
    explicit JsonOutput(std::ostream& out) : out_(out) {}

    void begin(const BoardFacts& facts) override {
        const MessageFileFacts& m = facts.messages;
        out_ << "{\"board\": " << jsonString(facts.board, false) << ",\n"
             << " \"shortMessageFile\": {\"name\": "
             << (m.missing ? "null" : jsonString(m.name, false)) << ", \"bytes\": " << m.bytes
             << ", \"records\": " << m.records << ", \"partialBytes\": " << m.partialBytes
             << ", \"passRecords\": " << m.passRecords << "},\n"
             << " \"userFile\": {\"name\": " << jsonString(facts.userFileName, false)
             << ", \"bytes\": " << facts.userFileBytes << ", \"users\": " << userCount(facts)
             << ", \"noticeWaiting\": [";
        // Empty until a user has been written, so that the list has no comma at either end and an
        // empty list is [].
        const char* separator = "";
        for (std::size_t u = 0; u < facts.flags->present(); ++u) {
            if (!facts.flags->noticeWaiting(u)) continue;
            out_ << separator << u;
            separator = ", ";
        }
        out_ << "]},\n \"refused\": ";
        if (facts.refusedCode != 0) {
            out_ << "{" << jsonFailure(facts.refusedCode) << "}";
        } else {
            out_ << "null";
        }
        out_ << ",\n \"notices\": [";
    }

    void notice(const Notice& n) override {
        out_ << (first_ ? "\n" : ",\n") << "   {\"record\": " << n.record << ", \"kind\": \""
             << nameOf(n.kind, kindNames) << '"';
        // Without a notice this stays true and end writes the closing bracket right after the
        // opening one.
        first_ = false;
        if (n.kind == Kind::copy) out_ << ", \"copyTo\": " << n.copyTo;
        if (n.kind == Kind::waiting) {
            // The echo holds the run's output bytes rather than text, so each byte stands for one
            // character even where several would form valid UTF-8.
            out_ << ", \"echo\": " << jsonString(n.echo, true) << ", \"outcome\": \""
                 << nameOf(n.outcome, outcomeNames) << '"';
            if (n.outcome == Outcome::forward) {
                out_ << ", \"copyTo\": " << n.copyTo << ", \"copyRecord\": " << n.copyRecord
                     << ", \"flag\": \"" << nameOf(n.flag, flagNames) << '"';
            } else if (n.outcome == Outcome::stop) {
                out_ << ", " << jsonFailure(n.code);
            }
        }
        out_ << '}';
    }

    void end(const Summary& s) override {
        out_ << "],\n \"summary\": {\"waiting\": " << s.waiting << ", \"forward\": " << s.forward
             << ", \"stop\": " << s.stop << ", \"wait\": " << s.wait
             << ", \"handled\": " << s.handled << ", \"copies\": " << s.copies << "}}\n";
    }

private:
    std::ostream& out_;
    bool first_ = true;
};

// ------------------------------------------------------------ for people

std::string plural(std::uint64_t count, std::string_view one, std::string_view many) {
    // Only 1 takes the singular: "1 byte", but "0 bytes".
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// Bytes as a terminal can show them safely.
std::string safe(std::string_view text) {
    std::string shown;
    // The cast keeps bytes from 0x80 up from arriving as negative values where char is signed.
    for (const char c : text) pass::appendTerminalSafe(shown, static_cast<unsigned char>(c));
    return shown;
}

// The echo between bars, so that its blanks show.
std::string shownEcho(std::string_view echo) {
    std::string shown(1, '|');
    shown += safe(echo);
    shown += '|';
    return shown;
}

// Only ever lengthens: text wider than the column is kept whole and pushes the rest of its line to
// the right.
std::string padded(std::string text, std::size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

// Prints the table for people. The heading waits for the first notice, and end uses the same mark
// to tell whether there were any.
class TextOutput final : public Output {
public:
    explicit TextOutput(std::ostream& out) : out_(out) {}

    void begin(const BoardFacts& facts) override {
        const MessageFileFacts& m = facts.messages;
        out_ << "Board " << safe(facts.board) << "\n";
        // Measured on the names as they will be printed, so that the figures of both files start
        // in one column: names of 8 and 12 characters give a width of 14.
        const std::size_t width =
            std::max(safe(facts.userFileName).size(), safe(m.name).size()) + 2;
        if (!m.missing) {
            out_ << "  " << padded(safe(m.name), width) << plural(m.bytes, "byte", "bytes") << ", "
                 << plural(m.records, "record", "records");
            if (m.partialBytes != 0) {
                out_ << " and a partial record of " << plural(m.partialBytes, "byte", "bytes");
            }
            out_ << "; the pass visits " << m.passRecords << "\n";
        } else {
            out_ << "  " << padded(safe(m.name), width)
                 << "missing: vantelos will create it empty\n";
        }
        out_ << "  " << padded(safe(facts.userFileName), width)
             << plural(facts.userFileBytes, "byte", "bytes") << ", "
             << plural(userCount(facts), "user", "users") << "\n";
        // Two more than the name column, for the two blanks that start the file lines, so this
        // line begins under the figures.
        waitingUsers(*facts.flags, width + 2);
        if (facts.refusedCode != 0) {
            out_ << "vantelos stops before the pass: " << facts.refusedCode << " "
                 << report::failureMessage(facts.refusedCode)
                 << " (the short-message file is 2^31 bytes or more)\n";
        }
    }

    void notice(const Notice& n) override {
        if (!tableStarted_) {
            out_ << "\n record  notice   echo    next run\n";
            tableStarted_ = true;
        }
        std::string recordNumber = std::to_string(n.record);
        // Right-aligns the number in seven places: 12 gets five blanks. The test keeps the
        // unsigned subtraction from wrapping when the number has more than seven digits.
        out_ << std::string(recordNumber.size() < 7 ? 7 - recordNumber.size() : 0, ' ')
             << recordNumber << "  ";
        // A handled notice ends its line here, before the padding, so no blanks trail after it.
        if (n.kind == Kind::handled) {
            out_ << nameOf(n.kind, kindNames) << "\n";
            return;
        }
        out_ << padded(std::string(nameOf(n.kind, kindNames)), 7) << "  ";
        if (n.kind == Kind::copy) {
            // The blank field keeps the text in the last column, since a copy has no echo to show.
            out_ << padded("", 6) << "  copy to user " << n.copyTo << "\n";
            return;
        }
        // Six places hold an echo of four characters with its bars; a longer one shifts the rest
        // of the line.
        out_ << padded(shownEcho(n.echo), 6) << "  ";
        switch (n.outcome) {
            case Outcome::forward:
                out_ << "forward to user " << n.copyTo << ", copy as record " << n.copyRecord
                     << ", " << flagText(n.flag) << "\n";
                break;
            case Outcome::stop:
                // A disk-full stop is explained by the file size limit; the other codes get the
                // remark that the notice stays marked.
                out_ << "stop: " << n.code << " " << report::failureMessage(n.code)
                     << (n.code == code::diskFull ? " (file size limit)" : "; left marked") << "\n";
                break;
            case Outcome::wait: out_ << "wait for a later run\n"; break;
        }
    }

    void end(const Summary& s) override {
        if (!tableStarted_) out_ << "\nNo notices.\n";
        out_ << "\nNext run: " << s.waiting << " waiting (" << s.forward << " forward, " << s.stop
             << " stop, " << s.wait << " wait); " << s.handled << " handled, "
             << plural(s.copies, "copy", "copies") << "\n";
    }

private:
    static std::string_view flagText(Flag flag) {
        switch (flag) {
            case Flag::set: return "flag set";
            case Flag::alreadySet: return "flag already set";
            case Flag::pastEnd: return "no flag (past the end of the user file)";
        }
        // Reached only by a value outside the enumeration.
        return "";
    }

    // The users whose notice-waiting bit is set, wrapped to 80 columns.
    void waitingUsers(const UserFlags& flags, std::size_t indent) {
        // The line under construction. It is printed when the next number would not fit, and once
        // more after the loop for what is left.
        std::string line(indent, ' ');
        line += "notice waiting for:";
        bool any = false;
        for (std::size_t u = 0; u < flags.present(); ++u) {
            if (!flags.noticeWaiting(u)) continue;
            std::string number(1, ' ');
            number += std::to_string(u);
            // At most 79 characters to a line. With an indent of 16 the heading ends at 35, eight
            // numbers like " 1234" bring the line to 75, and the ninth would make 80, so it starts
            // a new line.
            if (line.size() + number.size() > 79) {
                out_ << line << "\n";
                // 19 is the length of "notice waiting for:", so continued numbers stand under the
                // first ones. The two must change together.
                line = std::string(indent + 19, ' ');
            }
            line += number;
            any = true;
        }
        if (!any) line += " nobody";
        out_ << line << "\n";
    }

    std::ostream& out_;
    // Set by the first notice and read by end, which prints "No notices." when it is still false.
    bool tableStarted_ = false;
};

// --------------------------------------------------------------- reading

void readFlags(ReadOnlyFile& users, UserFlags& flags) {
    constexpr auto width = static_cast<std::size_t>(UserFile::recordWidth);
    std::vector<std::uint8_t> block(blockUsers * width);
    for (std::size_t first = 0; first < flags.present(); first += blockUsers) {
        const std::size_t got = users.read(first * width, block.data(), block.size());
        // The last block may hold fewer users than it has room for; the second bound keeps store,
        // which does not check its index, inside the table.
        for (std::size_t u = first; u < std::min(first + blockUsers, flags.present()); ++u) {
            // Positions count from the start of the block: user 43 lies in the block that starts
            // at user 41, so its record begins at 2 * width.
            const std::size_t at = (u - first) * width + UserFile::flagByteInRecord;
            // A short read leaves older bytes in the rest of the buffer, so only positions that
            // this read filled are taken.
            if (at < got) flags.store(u, block[at]);
        }
    }
}

// Streams the records of the pass, read in large blocks; a record past the
// end of the file reads as zero bytes, as it does for the pass.
void streamNotices(ReadOnlyFile& messages, std::int32_t passRecords, RunForecast& forecast,
                   Output& output) {
    constexpr std::size_t width = ShortMessageRecord::width;
    std::vector<std::uint8_t> block(blockRecords * width);
    ShortMessageRecord record;
    // Records count from 1, so 0 can mean that nothing is loaded. The 64-bit type keeps the sum
    // with blockRecords from overflowing at high record numbers.
    std::int64_t blockFirst = 0;  // first record number in the block; none yet
    for (std::int32_t k = 1; k <= passRecords; ++k) {
        // With 402 records to a block, the first read serves records 1 to 402, and record 403
        // loads the next block.
        if (blockFirst == 0 || k >= blockFirst + static_cast<std::int64_t>(blockRecords)) {
            blockFirst = k;
            // Record 1 lies at offset 0. The cast comes before the multiplication so that the
            // offset is worked out in 64 bits.
            const std::size_t got = messages.read(static_cast<std::uint64_t>(k - 1) * width,
                                                  block.data(), block.size());
            // Also clears what the previous block left behind, which would otherwise be taken for
            // records past the end of the file.
            std::fill(block.begin() + static_cast<std::ptrdiff_t>(got), block.end(),
                      std::uint8_t{0});
        }
        const auto at = static_cast<std::size_t>(k - blockFirst) * width;
        std::copy_n(block.begin() + static_cast<std::ptrdiff_t>(at), width, record.bytes().begin());
        // Every record goes to the forecast, in order and also when it yields nothing to print,
        // because the forecast's counters depend on those before it.
        if (const std::optional<Notice> notice = forecast.visit(k, record)) {
            output.notice(*notice);
        }
    }
}

// Gathers all the facts before it prints anything, so a file that cannot be opened gives only an
// error message. Errors leave as FileError.
void show(const std::string& board, bool json, std::ostream& out) {
    // Declared first and so destroyed last: both files close their handles through it.
    const auto fileSystem = platform::makeHostFileSystem(board);

    ReadOnlyFile users(*fileSystem, board, UserFile::boardName);
    // The user file must exist, while a missing message file further down is just a fact to show.
    users.open();
    UserFlags flags(users.length());
    readFlags(users, flags);

    ReadOnlyFile messages(*fileSystem, board, ShortMessageFile::boardName);
    BoardFacts facts;
    facts.board = board;
    facts.userFileName = users.name();
    facts.userFileBytes = users.length();
    facts.flags = &flags;
    // Stays 0 for a missing message file, so the forecast then starts from an empty one.
    float recordCount = 0;
    facts.messages.name = messages.name();
    if (messages.openIfThere()) {
        MessageFileFacts& m = facts.messages;
        m.missing = false;
        m.bytes = messages.length();
        // The size figures are set before the length check below, so they are shown even when that
        // check refuses the file.
        m.records = m.bytes / ShortMessageRecord::width;
        m.partialBytes = m.bytes % ShortMessageRecord::width;
        // A failure that would stop the run is caught here and becomes part of the answer, so the
        // program can still end with status 0.
        try {
            recordCount = numbers::recordCountOf(ShortMessageFile::checkedLength(m.bytes));
            m.passRecords = passRecordsOf(recordCount);
        } catch (const RunFailure& failure) {
            facts.refusedCode = failure.code();
        }
    }

    std::unique_ptr<Output> output;
    if (json) {
        output = std::make_unique<JsonOutput>(out);
    } else {
        output = std::make_unique<TextOutput>(out);
    }
    // Must come before the first visit: the forecast works on the same flags, and begin lists them
    // as they are before the run.
    output->begin(facts);
    RunForecast forecast(recordCount, facts.refusedCode, flags);
    // A run that stops before the pass leaves every notice waiting: they are
    // listed from the whole records of the file.
    const auto listed =
        facts.refusedCode != 0
            ? static_cast<std::int32_t>(std::min<std::uint64_t>(facts.messages.records, INT32_MAX))
            : facts.messages.passRecords;
    // Also keeps a missing file from being read, as its count is 0 and it has no open handle.
    if (listed > 0) streamNotices(messages, listed, forecast, *output);
    output->end(forecast.summary());
}

// The exit statuses listed here must be kept in step with what runShow returns.
void printHelp(std::ostream& out) {
    out << usageLine << "\n"
        << "Shows the board in DIR (default: the current directory) and what the next run\n"
           "of vantelos will do with it: the files, every waiting notice with its outcome,\n"
           "the handled notices and the copies. Reads only; never writes.\n"
           "\n"
           "  --json     one JSON document instead of the table\n"
           "  --help     this text\n"
           "  --version  the version\n"
           "\n"
           "Exit status: 0 when the board was read, 1 when a file could not be read,\n"
           "2 on a usage error.\n";
}

}  // namespace

// Returns the exit status. The board is read only after all the arguments have been parsed, so
// --json may stand before or after DIR.
int runShow(const std::vector<std::string>& arguments, std::string_view version, std::ostream& out,
            std::ostream& err) {
    bool json = false;
    // After "--" an argument that starts with '-' is taken as DIR, so "-- -x" shows the board in
    // "-x".
    bool optionsEnded = false;
    std::optional<std::string> board;
    // The first argument that settles the matter wins: --help before an unknown option prints the
    // help, and after it is never reached.
    for (const std::string& argument : arguments) {
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && argument == "--help") {
            printHelp(out);
            return out.flush() ? 0 : 1;
        } else if (!optionsEnded && argument == "--version") {
            out << programName << " " << version << "\n";
            return out.flush() ? 0 : 1;
        } else if (!optionsEnded && argument == "--json") {
            json = true;
        } else if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
            // A lone "-" does not come here, because of the size test; it is taken as a directory
            // name.
            err << programName << ": unknown option " << argument << "\n" << usageLine << "\n";
            return 2;
        } else if (board || argument.empty()) {
            // An empty argument is refused rather than read as the current directory, which is
            // meant only when DIR is left out.
            err << programName << ": " << (board ? "more than one DIR" : "empty DIR") << "\n"
                << usageLine << "\n";
            return 2;
        } else {
            board = argument;
        }
    }
    try {
        show(board.value_or("."), json, out);
    } catch (const FileError& error) {
        // Pushes out what has already been printed, so that it comes before the message when both
        // streams go to one place.
        out.flush();
        err << programName << ": " << error.name << ": "
            << platform::systemErrorText(error.systemError) << "\n";
        return 1;
    }
    // The stream remembers a failed write, so this one test after the flush also covers the output
    // made earlier in show.
    if (!out.flush()) {
        err << programName << ": standard output: write error\n";
        return 1;
    }
    return 0;
}

}  // namespace vantelos::show
