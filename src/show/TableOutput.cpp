/*
 * Prints the board as text for a terminal: two file lines, the users with the notice-waiting bit,
 * a table of notices and a summary line. The caller first passes the notices to measure(), which
 * settles the echo column's width, then calls begin(), notice() in pass order, and end(). Besides
 * that width, the object tracks where the short-message file would end after the writes foreseen
 * so far, so a forwarded notice's text depends on those before it. Long text goes through
 * wrapped(), which expects the cursor to stand at the indent already.
 */
#include "show/TableOutput.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "files/ShortMessageFile.h"
#include "platform/Platform.h"
#include "report/FatalReport.h"
#include "rules/ConsoleLine.h"

namespace vantelos::show {

namespace {

// Only a count of 1 takes the singular, so 0 gives "0 records".
std::string plural(std::uint64_t count, std::string_view one, std::string_view many) {
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// Bytes as a terminal can show them safely.
std::string safe(std::string_view text) {
    std::string shown;
    for (const char c : text) rules::appendTerminalSafe(shown, static_cast<unsigned char>(c));
    return shown;
}

// The echo between bars, so that its blanks show.
std::string shownEcho(std::string_view echo) {
    std::string shown(1, '|');
    shown += safe(echo);
    shown += '|';
    return shown;
}

// Text already wider than the column is returned whole, never cut; the test also keeps the
// subtraction from wrapping below zero.
std::string padded(std::string text, std::size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

std::string summaryText(const Summary& s) {
    return "Next run: " + std::to_string(s.waiting) + " waiting (" + std::to_string(s.forward) +
           " forward, " + std::to_string(s.stop) + " stop, " + std::to_string(s.wait) + " wait); " +
           std::to_string(s.handled) + " handled, " + plural(s.copies, "copy", "copies");
}

// The table's lines stay within 80 columns: longer ones are wrapped.
constexpr std::size_t lastColumn = 79;
constexpr std::size_t recordWidth = files::ShortMessageRecord::width;

// The columns before the echo: the record number and the kind of notice.
constexpr std::size_t echoColumn = 7 + 2 + 7 + 2;

// The summary line alone: what the run will do, and whether it stops before
// its pass.
void writeSummaryLine(std::ostream& out, int refusedCode, const Summary& s) {
    // Has the signature of SummaryOnly::Writer, which makeTableOutput() relies on. A stop inside
    // the pass shows only in the counts; the code is added just for a refusal before it.
    out << summaryText(s);
    if (refusedCode != 0) {
        out << "; stops before the pass: " << refusedCode << " "
            << report::failureMessage(refusedCode);
    }
    out << "\n";
}

class TableOutput final : public Output {
public:
    explicit TableOutput(std::ostream& out) : out_(out) {}

    bool measuresFirst() const override { return true; }
    void measure(const Notice& n) override {
        // Measures the echo as it will be shown, bars and replaced bytes included, since the raw
        // length could differ. The other kinds leave the column blank or end before it.
        if (n.kind == Kind::waiting) echoWidth_ = std::max(echoWidth_, shownEcho(n.echo).size());
    }

    void begin(const BoardFacts& facts) override {
        const MessageFileFacts& m = facts.messages;
        // The starting point for whereTheCopyLands(), which moves it on as notices are forwarded.
        fileEnd_ = m.bytes;
        out_ << "Board " << safe(facts.board) << "\n";
        // Both names share one column, sized by the longer as shown, plus two blanks. With names
        // of 12 and 8 characters width is 14, and the text after them starts at column 16,
        // counting the two blanks that begin the line.
        const std::size_t width =
            std::max(safe(facts.userFileName).size(), safe(m.name).size()) + 2;
        out_ << "  " << padded(safe(m.name), width);
        if (m.state == MessageFileState::opened) {
            std::string text =
                plural(m.bytes, "byte", "bytes") + ", " + plural(m.records, "record", "records");
            if (m.partialBytes != 0) {
                text += " and a partial record of " + plural(m.partialBytes, "byte", "bytes");
            }
            text += "; the pass visits " + std::to_string(m.passRecords);
            wrapped(text, width + 2);
        } else {
            wrapped(notOpenedText(m, facts.refusedCode != 0), width + 2);
        }
        out_ << "  " << padded(safe(facts.userFileName), width);
        std::string users = plural(facts.userFileBytes, "byte", "bytes") + ", " +
                            plural(userCount(facts), "user", "users");
        if (const std::uint64_t partial = userPartialBytes(facts); partial != 0) {
            users += ", and a " + std::to_string(partial) + "-byte partial record, ";
            // Users are numbered from 0, so the count of whole records is also the number of the
            // user in the partial one: after 10 whole records, that is user 10.
            users += userPartialHoldsFlag(facts)
                         ? "which holds user " + std::to_string(userCount(facts)) + "'s flag byte"
                         : "never flagged";
        }
        wrapped(users, width + 2);
        waitingUsers(*facts.flags, width + 2);
        // Kept for end(), which needs it to tell a pass that never starts from one that finds no
        // notices.
        refused_ = facts.refusedCode != 0;
        if (refused_) {
            out_ << "vantelos stops before the pass: " << facts.refusedCode << " "
                 << report::failureMessage(facts.refusedCode)
                 << (m.state == MessageFileState::opened
                         ? " (the short-message file is 2^31 bytes or more)\n"
                         : " (at the short-message file's open)\n");
        }
    }

    void notice(const Notice& n) override {
        // The heading waits for the first notice, so a board without any gets no empty table, and
        // end() can tell from tableStarted_ that it must say so.
        if (!tableStarted_) {
            out_ << "\n record  notice   " << padded("echo", echoWidth_) << "  next run\n";
            tableStarted_ = true;
        }
        std::string recordNumber = std::to_string(n.record);
        // Right-aligns the number in 7 columns. A longer one is printed whole and shifts its row;
        // the test keeps the unsigned subtraction from wrapping.
        out_ << std::string(recordNumber.size() < 7 ? 7 - recordNumber.size() : 0, ' ')
             << recordNumber << "  ";
        if (n.kind == Kind::handled) {
            out_ << nameOf(n.kind, kindNames) << "\n";
            return;
        }
        out_ << padded(std::string(nameOf(n.kind, kindNames)), 7) << "  ";
        if (n.kind == Kind::copy) {
            out_ << padded("", echoWidth_) << "  copy to user " << n.copyTo << "\n";
            return;
        }
        out_ << padded(shownEcho(n.echo), echoWidth_) << "  ";
        std::string nextRun;
        switch (n.outcome) {
            case Outcome::forward: nextRun = forwardText(n); break;
            case Outcome::stop:
                nextRun = "stop: " + std::to_string(n.code) + " " +
                          std::string(report::failureMessage(n.code)) + whyItStops(n);
                break;
            case Outcome::wait: nextRun = "wait for a later run"; break;
        }
        // The cursor stands here after the three columns and their gaps: with an echo column of 6,
        // that is 18 + 6 + 2 = 26, where continuation lines start too.
        wrapped(nextRun, echoColumn + echoWidth_ + 2);
    }

    void end(const Summary& s) override {
        if (!tableStarted_) out_ << (refused_ ? "\nNo record is read.\n" : "\nNo notices.\n");
        out_ << "\n" << summaryText(s) << "\n";
    }

private:
    // The short-message file where the run cannot simply open it.
    static std::string notOpenedText(const MessageFileFacts& m, bool refused) {
        const std::string reason =
            m.systemError != 0 ? ": " + platform::systemErrorText(m.systemError) : "";
        // Only the creation failure and the last return give the system's reason; a link to
        // nothing and a file that is not plain are explained by their state alone.
        switch (m.state) {
            case MessageFileState::missing:
                return refused ? "missing, and cannot be created" + reason
                               : "missing: vantelos will create it empty";
            case MessageFileState::leadsNowhere: return "a symbolic link that leads nowhere";
            case MessageFileState::notPlainFile: return "not a plain file";
            case MessageFileState::opened:
            case MessageFileState::notOpened: break;
        }
        return "cannot be opened" + reason;
    }

    // What a stop leaves: a bad number's notice is marked; at a write that
    // the run cannot make, the notice stays waiting.
    static std::string whyItStops(const Notice& n) {
        switch (n.stopAt) {
            case StopAt::userNumber: return "; left marked";
            case StopAt::fileSize: return " (file size limit)";
            case StopAt::copy: return " (the copy cannot be written); left waiting";
            case StopAt::flag:
                return " (user " + std::to_string(n.copyTo) +
                       "'s flag cannot be written); left waiting";
            case StopAt::mark: break;
        }
        return " (its mark cannot be written, and no line is echoed); left waiting";
    }

    std::string forwardText(const Notice& n) {
        std::string text = "forward to user " + std::to_string(n.copyTo) + ", copy as record " +
                           std::to_string(n.copyRecord) + ", ";
        switch (n.flag) {
            case Flag::set: text += "flag set"; break;
            case Flag::alreadySet:
                text += "flag already set";
                // 0 means the bit was set before the run, so there is no record to name.
                if (n.flagSetBy != 0) text += " by record " + std::to_string(n.flagSetBy);
                break;
            case Flag::pastEnd: text += "no flag (past the end of the user file)"; break;
        }
        // Must run exactly once for a forwarded notice, in pass order, because it also moves
        // fileEnd_.
        text += whereTheCopyLands(n);
        return text;
    }

    // What the copy does to a file that ends in a partial record. The file's
    // end moves on as the run's writes make it longer: the copy's, then the
    // marked notice's own.
    std::string whereTheCopyLands(const Notice& n) {
        // Compares the copy's offset with the file's current end. If a record were 100 bytes and
        // the file 250, copy record 3 at offset 200 would cover the 50-byte partial record. Copy
        // record 5 at offset 400 would come after 150 zero bytes that make records 3 to 4 whole. A
        // copy right at the end, or over a whole record, adds no text.
        const std::uint64_t at = files::ShortMessageFile::offsetOf(n.copyRecord);
        std::string text;
        if (at < fileEnd_ && fileEnd_ - at < recordWidth) {
            text =
                ", over the " + std::to_string(fileEnd_ - at) + "-byte partial record at the end";
        } else if (at > fileEnd_) {
            const std::uint64_t first = fileEnd_ / recordWidth + 1;
            const std::uint64_t last = at / recordWidth;
            const std::uint64_t zeros = at - fileEnd_;
            text = ", after " + plural(zeros, "zero byte", "zero bytes") +
                   (zeros == 1 ? " that makes " : " that make ") +
                   (first == last
                        ? "record " + std::to_string(last)
                        : "records " + std::to_string(first) + " to " + std::to_string(last)) +
                   " whole";
        }
        // Records count from 1, so record n ends at n times the width. The notice's own record is
        // included because it may itself be the partial last one, which marking makes whole. The
        // cast comes before the multiplication so that it is done in 64 bits, and the maximum
        // keeps the end from moving back.
        fileEnd_ = std::max(
            {fileEnd_, at + recordWidth, static_cast<std::uint64_t>(n.record) * recordWidth});
        return text;
    }

    // Ends the line with `text`, going on at `indent` on the next line where
    // the line would pass the last column: between the clauses that a comma
    // or a semicolon ends where they fit, else between words.
    void wrapped(std::string_view text, std::size_t indent) {
        // Taken on trust: the caller must have filled the line up to indent, or the wrapping is
        // off.
        std::size_t column = indent;
        bool lineEmpty = true;
        const auto put = [&](std::string_view piece) {
            if (!lineEmpty) {
                out_ << ' ';
                ++column;
            }
            out_ << piece;
            column += piece.size();
            lineEmpty = false;
        };
        const auto newLine = [&] {
            out_ << "\n" << std::string(indent, ' ');
            column = indent;
            lineEmpty = true;
        };
        const auto fits = [&](std::string_view piece) {
            // Counts the blank that put() will add when the line already holds something.
            return (lineEmpty ? column : column + 1) + piece.size() <= lastColumn;
        };
        while (!text.empty()) {
            std::size_t end = text.find_first_of(",;");
            // A comma or semicolon with no blank after it, as in "1,5", does not end a clause.
            while (end != std::string_view::npos && end + 1 < text.size() && text[end + 1] != ' ') {
                end = text.find_first_of(",;", end + 1);
            }
            const bool last = end == std::string_view::npos || end + 1 >= text.size();
            const std::string_view clause = last ? text : text.substr(0, end + 1);
            // Skips the separator and the blank after it; put() writes the blank again unless a
            // new line begins.
            text = last ? std::string_view() : text.substr(end + 2);
            // Moves to a new line only if the whole clause fits there. With indent 26 and column
            // 60, a clause of 30 would reach 91, but on a new line it ends at 56. One too long for
            // any line starts on the current line and is split into words below.
            if (!fits(clause) && indent + clause.size() <= lastColumn) newLine();
            if (fits(clause)) {
                put(clause);
                continue;
            }
            for (std::string_view words = clause; !words.empty();) {
                const std::size_t space = words.find(' ');
                const std::string_view word = words.substr(0, space);
                words =
                    space == std::string_view::npos ? std::string_view() : words.substr(space + 1);
                // A word too long even for an empty line is printed whole past the last column;
                // the second test keeps a blank line from appearing before it.
                if (!fits(word) && !lineEmpty) newLine();
                put(word);
            }
        }
        out_ << "\n";
    }

    // The users whose notice-waiting bit is set, wrapped to 80 columns. The
    // bit's own name, so that it is not taken for the notices that wait.
    void waitingUsers(const UserFlags& flags, std::size_t indent) {
        std::string numbers;
        std::size_t count = 0;
        for (std::size_t u = 0; u < flags.present(); ++u) {
            if (!flags.noticeWaiting(u)) continue;
            // The comma and blank are what wrapped() breaks at, so a long list can continue after
            // any number.
            if (count++ != 0) numbers += ", ";
            numbers += std::to_string(u);
        }
        // wrapped() does not write the first line's indent, so it is written here, for both
        // outcomes.
        out_ << std::string(indent, ' ');
        if (count == 0) {
            out_ << "no user has the notice-waiting bit set\n";
            return;
        }
        wrapped(std::string("notice-waiting bit set for ") + (count == 1 ? "user " : "users ") +
                    numbers,
                indent);
    }

    std::ostream& out_;
    bool tableStarted_ = false;
    bool refused_ = false;  // the run stops before its pass
    // The echo column: as wide as the widest echo shown, and its heading.
    std::size_t echoWidth_ = 6;
    // Where the short-message file ends as the run's writes leave it.
    std::uint64_t fileEnd_ = 0;
};

}  // namespace

// The summary-only form never measures, since SummaryOnly keeps the default measuresFirst(); the
// whole table needs that first round.
std::unique_ptr<Output> makeTableOutput(std::ostream& out, Form form) {
    if (form == Form::summaryOnly) return std::make_unique<SummaryOnly>(out, writeSummaryLine);
    return std::make_unique<TableOutput>(out);
}

}  // namespace vantelos::show
