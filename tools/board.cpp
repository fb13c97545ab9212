// Makes boards for the demo, the tests and the benchmarks; vantelos-show is
// the program that shows them.
//
//   vantelos-board make DIR [--users N] [--messages N] [--notice-every N]
//                  [--notice-users A,B,...]
//
// It writes DIR/data/users.dat (N zeroed 1567-byte records, with a name in
// each) and DIR/data/shortmsg.dat (ordinary messages, with notices mixed in).

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A message record is 1 length byte, 160 text bytes and a 2-byte recipient: 1 + 160 + 2 = 163.
constexpr std::size_t recordWidth = 163;
constexpr std::size_t userWidth = 1567;

const char* const ordinaryTexts[] = {
    "Welcome aboard! The file area has new uploads this week.",
    "Are you coming to the sysop meeting on Friday?",
    "Thanks for the reply in the games echo.",
    "Your upload ratio is fine, keep it up.",
    "Can you call back after 22:00? The line is busy before.",
    "The door game scores were reset last night.",
};

// Text beyond 160 bytes is cut; shorter text is padded with spaces, and the length byte tells how
// much of the field counts.
std::string record(std::uint16_t recipient, const std::string& text) {
    std::string bytes(recordWidth, '\0');
    const std::size_t used = std::min<std::size_t>(text.size(), 160);
    bytes[0] = static_cast<char>(used);
    for (std::size_t i = 0; i < 160; ++i) bytes[1 + i] = i < used ? text[i] : ' ';
    // The recipient goes low byte first, so 300 (0x012C) is stored as 2C 01 whatever the host's
    // byte order.
    bytes[161] = static_cast<char>(recipient & 0xFF);
    bytes[162] = static_cast<char>(recipient >> 8);
    return bytes;
}

int make(const std::filesystem::path& dir, int argc, char** argv) {
    long users = 40;
    long messages = 12;
    long noticeEvery = 0;
    std::vector<long> noticeUsers{7, 23, 7};
    // Arguments are read in option/value pairs; an unknown option returns 2 before anything is
    // written to disk.
    for (int i = 0; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const std::string value = argv[i + 1];
        if (option == "--users") users = std::stol(value);
        else if (option == "--messages") messages = std::stol(value);
        else if (option == "--notice-every") noticeEvery = std::stol(value);
        else if (option == "--notice-users") {
            noticeUsers.clear();
            std::stringstream list(value);
            for (std::string item; std::getline(list, item, ',');)
                noticeUsers.push_back(std::stol(item));
        } else {
            std::cerr << "unknown option " << option << "\n";
            return 2;
        }
    }
    std::filesystem::create_directories(dir / "data");
    {
        std::ofstream out(dir / "data" / "users.dat", std::ios::binary | std::ios::trunc);
        std::string user(userWidth, '\0');
        for (long u = 0; u < users; ++u) {
            // The buffer is reused, so it must be zeroed each time: without this, "User 1" written
            // over "(unused)" would keep the trailing "d)".
            std::fill(user.begin(), user.end(), '\0');
            // Slot 0 is filled so that a record's position equals its user number; 40 users gives
            // User 1 to User 39 after it.
            const std::string name = u == 0 ? "(unused)" : "User " + std::to_string(u);
            std::copy(name.begin(), name.end(), user.begin());
            out.write(user.data(), static_cast<std::streamsize>(user.size()));
        }
    }
    std::ofstream out(dir / "data" / "shortmsg.dat", std::ios::binary | std::ios::trunc);
    // Counts the notices written so far, which selects both the next listed user and, when
    // spreading, the next position.
    std::size_t nextNotice = 0;
    for (long i = 1; i <= messages; ++i) {
        bool notice;
        if (noticeEvery > 0) {
            notice = i % noticeEvery == 0;
        } else {
            // Spread the listed notices over the file.
            notice = nextNotice < noticeUsers.size() &&
                     i == static_cast<long>((nextNotice + 1) * messages / (noticeUsers.size() + 1));
        }
        std::string bytes;
        if (notice) {
            // With a fixed interval the list is reused from its start once it runs out; an empty
            // list falls back to users 1 to 30, taken from the message number.
            const long user =
                noticeUsers.empty() ? 1 + i % 30 : noticeUsers[nextNotice % noticeUsers.size()];
            ++nextNotice;
            // The board pads the number, so the four bytes after '#' are the number.
            std::string number = std::to_string(user);
            // Pads short numbers only: 7 becomes "7" and three spaces, while a five-digit number
            // keeps all its digits.
            number.resize(std::max<std::size_t>(number.size(), 4), ' ');
            bytes =
                record(1, "* Illegal logon attempt! User #" + number + "password failed at node 2");
        } else {
            // Ordinary messages go to recipients 2 to 31, so record 1's mailbox holds only
            // notices. The modulus 6 must match the number of entries in ordinaryTexts.
            bytes = record(static_cast<std::uint16_t>(2 + i % 30), ordinaryTexts[i % 6]);
        }
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The shift by 3 skips the program name, "make" and DIR, leaving make() just the options.
    if (argc >= 3 && std::string(argv[1]) == "make") return make(argv[2], argc - 3, argv + 3);
    std::cerr << "usage: vantelos-board make DIR [options]\n";
    return 2;
}
