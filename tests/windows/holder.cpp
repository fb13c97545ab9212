// The helper of the Windows-only end-to-end cases, another program of the
// board in the same wine prefix:
//   vantelos-holder PATH none            holds PATH with read and write access, share mode 0
//   vantelos-holder PATH read            holds PATH with read access, sharing with readers only
//   vantelos-holder control EVENT NAME   sends the console control event EVENT (its number)
//                                        to every running program named NAME
// A holder prints "held" once the file is open, and lets it go when its
// standard input ends; it exits 2 when the file cannot be opened. The
// sender exits 0 when it reached at least one program, else 3.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include "platform/windows/Windows.h"

#include <tlhelp32.h>

namespace {

// As the system sends one: a thread of the program's own, started at
// kernel32's CtrlRoutine with the event as its argument, which runs the
// program's control handlers.
int sendControl(DWORD event, const char* name) {
    const FARPROC routine = ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "CtrlRoutine");
    if (routine == nullptr) return 4;
    const auto start = reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void*>(routine));
    std::wstring wanted(name, name + std::strlen(name));
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 4;
    int reached = 0;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more;
         more = ::Process32NextW(snapshot, &entry)) {
        if (::_wcsicmp(entry.szExeFile, wanted.c_str()) != 0) continue;
        const HANDLE process =
            ::OpenProcess(PROCESS_CREATE_THREAD | PROCESS_QUERY_INFORMATION | PROCESS_VM_OPERATION |
                              PROCESS_VM_WRITE | PROCESS_VM_READ,
                          FALSE, entry.th32ProcessID);
        if (process == nullptr) continue;
        const HANDLE thread = ::CreateRemoteThread(
            process, nullptr, 0, start, reinterpret_cast<void*>(static_cast<std::uintptr_t>(event)),
            0, nullptr);
        if (thread != nullptr) {
            ++reached;
            ::CloseHandle(thread);
        }
        ::CloseHandle(process);
    }
    ::CloseHandle(snapshot);
    return reached > 0 ? 0 : 3;
}

int hold(const char* path, bool readersOnly) {
    const HANDLE file = ::CreateFileA(
        path, readersOnly ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE,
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

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "control") == 0) {
        return sendControl(static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10)), argv[3]);
    }
    if (argc != 3) return 64;
    return hold(argv[1], std::strcmp(argv[2], "read") == 0);
}
