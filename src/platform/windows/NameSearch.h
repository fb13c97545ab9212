#pragma once

// How a search for one component of a board name ends, kept apart from the
// calls that make it so that every ending can be tested without a failing
// disk.

#include <string>
#include <string_view>

#include "platform/Platform.h"
#include "platform/windows/Win32Errors.h"
#include "platform/windows/Windows.h"

namespace vantelos::platform::win32 {

// The entry of a directory that a component names, as the directory spells
// it: empty where the search ended cleanly with none. `refusal` is set
// where it did not end cleanly.
struct EntryMatch {
    std::wstring name;
    Refusal refusal = Refusal::none;
    DWORD error = 0;
};

// Whether two names are the same but for the case of their ASCII letters.
inline bool sameLetters(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) return false;
    const auto lower = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? c + (L'a' - L'A') : c; };
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Goes through the entries that a search for `component`'s exact name
// gives: `more(entry, error)` hands over the next one (on its first call
// FindFirstFileW's, then each FindNextFileW's) and returns false, with the
// system's error, where there is none. The search also matches short
// names: only an entry whose own name matches counts. Only the end of the
// entries (ERROR_NO_MORE_FILES), and at the first call "no such name",
// end the search cleanly; any other error refuses it.
template <typename More>
EntryMatch findEntryNamed(std::wstring_view component, More more) {
    for (bool first = true;; first = false) {
        std::wstring entry;
        DWORD error = ERROR_SUCCESS;
        if (!more(entry, error)) {
            // The name, or a directory on its way, is not there.
            const bool noSuchName = error == ERROR_FILE_NOT_FOUND ||
                                    error == ERROR_PATH_NOT_FOUND || error == ERROR_DIRECTORY;
            if (error == ERROR_NO_MORE_FILES || (first && noSuchName)) return {};
            return {{}, classify(error, Call::open), error};
        }
        if (sameLetters(entry, component)) return {entry};
    }
}

}  // namespace vantelos::platform::win32
