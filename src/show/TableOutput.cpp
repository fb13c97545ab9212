#include "show/TableOutput.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "failure/RunFailure.h"
#include "pass/ConsoleLine.h"
#include "report/FatalReport.h"

namespace vantelos::show {

namespace {

std::string plural(std::uint64_t count, std::string_view one, std::string_view many) {
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// Bytes as a terminal can show them safely.
std::string safe(std::string_view text) {
    std::string shown;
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

std::string padded(std::string text, std::size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

class TableOutput final : public Output {
public:
    explicit TableOutput(std::ostream& out) : out_(out) {}

    void begin(const BoardFacts& facts) override {
        const MessageFileFacts& m = facts.messages;
        out_ << "Board " << safe(facts.board) << "\n";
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
        out_ << std::string(recordNumber.size() < 7 ? 7 - recordNumber.size() : 0, ' ')
             << recordNumber << "  ";
        if (n.kind == Kind::handled) {
            out_ << nameOf(n.kind, kindNames) << "\n";
            return;
        }
        out_ << padded(std::string(nameOf(n.kind, kindNames)), 7) << "  ";
        if (n.kind == Kind::copy) {
            out_ << padded("", 6) << "  copy to user " << n.copyTo << "\n";
            return;
        }
        out_ << padded(shownEcho(n.echo), 6) << "  ";
        switch (n.outcome) {
            case Outcome::forward:
                out_ << "forward to user " << n.copyTo << ", copy as record " << n.copyRecord
                     << ", " << flagText(n.flag) << "\n";
                break;
            case Outcome::stop:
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
        return "";
    }

    // The users whose notice-waiting bit is set, wrapped to 80 columns.
    void waitingUsers(const UserFlags& flags, std::size_t indent) {
        std::string line(indent, ' ');
        line += "notice waiting for:";
        bool any = false;
        for (std::size_t u = 0; u < flags.present(); ++u) {
            if (!flags.noticeWaiting(u)) continue;
            std::string number(1, ' ');
            number += std::to_string(u);
            if (line.size() + number.size() > 79) {
                out_ << line << "\n";
                line = std::string(indent + 19, ' ');
            }
            line += number;
            any = true;
        }
        if (!any) line += " nobody";
        out_ << line << "\n";
    }

    std::ostream& out_;
    bool tableStarted_ = false;
};

}  // namespace

std::unique_ptr<Output> makeTableOutput(std::ostream& out) {
    return std::make_unique<TableOutput>(out);
}

}  // namespace vantelos::show
