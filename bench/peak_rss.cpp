// Runs one command and reports what it cost: wall time, peak resident set
// size, and user and system CPU time, on one line:
//
//   bench_peak_rss [-C DIR] [-o FILE] PROGRAM [ARG...]
//   -> wall_ns=... peak_rss_kib=... user_us=... sys_us=... status=...
//
// The child runs in DIR (default: here) with standard input from /dev/null
// and standard output to FILE (default: /dev/null), as a sysop's redirected
// run would. The figures come from wait4, so they are the child's alone.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

long long nowNs() {
    timespec t;
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

long long microseconds(const timeval& t) {
    return static_cast<long long>(t.tv_sec) * 1000000LL + t.tv_usec;
}

int usage() {
    std::fprintf(stderr, "usage: bench_peak_rss [-C DIR] [-o FILE] PROGRAM [ARG...]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const char* directory = nullptr;
    const char* output = "/dev/null";
    int first = 1;
    while (first + 1 < argc && argv[first][0] == '-') {
        const std::string option = argv[first];
        if (option == "-C") directory = argv[first + 1];
        else if (option == "-o") output = argv[first + 1];
        else return usage();
        first += 2;
    }
    if (first >= argc) return usage();

    const long long start = nowNs();
    const pid_t child = ::fork();
    if (child < 0) {
        std::perror("fork");
        return 1;
    }
    if (child == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(output, O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (in < 0 || out < 0 || ::dup2(in, STDIN_FILENO) < 0 || ::dup2(out, STDOUT_FILENO) < 0 ||
            (directory != nullptr && ::chdir(directory) != 0)) {
            std::perror("bench_peak_rss: child set-up");
            ::_exit(127);
        }
        ::close(in);
        ::close(out);
        ::execv(argv[first], argv + first);
        std::perror(argv[first]);
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    while (::wait4(child, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            std::perror("wait4");
            return 1;
        }
    }
    const long long wall = nowNs() - start;
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // On Linux ru_maxrss is in KiB.
    std::printf("wall_ns=%lld peak_rss_kib=%ld user_us=%lld sys_us=%lld status=%d\n", wall,
                usage.ru_maxrss, microseconds(usage.ru_utime), microseconds(usage.ru_stime), code);
    return code == 0 ? 0 : 1;
}
