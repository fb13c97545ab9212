// Holds a file open the way another program of the board might, for the
// Windows-only end-to-end cases:
//   vantelos-holder PATH none    read and write access, share mode 0
//   vantelos-holder PATH read    read access, sharing with readers only
// Prints "held" once the file is open, and lets it go when its standard
// input ends. Exits 2 when the file cannot be opened.

#include <cstring>
#include <string>

#include "platform/windows/Windows.h"

int main(int argc, char** argv) {
    if (argc != 3) return 64;
    const bool readersOnly = std::strcmp(argv[2], "read") == 0;
    const HANDLE file = ::CreateFileA(
        argv[1], readersOnly ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE,
        readersOnly ? FILE_SHARE_READ : 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 2;
    DWORD moved = 0;
    ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), "held\n", 5, &moved, nullptr);
    char byte;
    while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &moved, nullptr) && moved > 0) {
    }
    ::CloseHandle(file);
    return 0;
}
