#pragma once

// Whether anyone opens one file system object while it is watched
// (inotify), for the tests that show that a program never opens it.

#include <filesystem>

#include <sys/inotify.h>
#include <unistd.h>

namespace vantelos::testing {

class OpenWatch {
public:
    // Watches what `path` names, through a link.
    explicit OpenWatch(const std::filesystem::path& path)
        : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ >= 0 && ::inotify_add_watch(fd_, path.c_str(), IN_OPEN) < 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~OpenWatch() {
        if (fd_ >= 0) ::close(fd_);
    }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    bool watching() const { return fd_ >= 0; }

    // The opens seen since the last call.
    int opens() {
        int seen = 0;
        alignas(inotify_event) char events[4096];
        for (;;) {
            const ssize_t got = ::read(fd_, events, sizeof events);
            if (got <= 0) return seen;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                if ((event->mask & IN_OPEN) != 0) ++seen;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    int fd_;
};

}  // namespace vantelos::testing
