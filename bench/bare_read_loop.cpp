// The comparison base for the pass: one 163-byte positioned read per whole
// record of a short-message file, in increasing order, and nothing else.
//
//   bench_bare_read_loop FILE
//
// Exits 1 when the file cannot be opened or a read comes back short.

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr off_t recordWidth = 163;

// Keeps the reads from being thought dead; a read cannot be elided anyway,
// but this also touches the bytes, as the pass does.
volatile unsigned char sink;

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_bare_read_loop FILE\n");
        return 2;
    }
    const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    struct stat info;
    if (fd < 0 || ::fstat(fd, &info) != 0) {
        std::fprintf(stderr, "%s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    const off_t records = info.st_size / recordWidth;
    unsigned char record[recordWidth];
    unsigned char seen = 0;
    for (off_t k = 0; k < records; ++k) {
        if (::pread(fd, record, sizeof record, k * recordWidth) != recordWidth) {
            std::fprintf(stderr, "%s: short read at record %lld\n", argv[1],
                         static_cast<long long>(k + 1));
            return 1;
        }
        seen = static_cast<unsigned char>(seen ^ record[161]);
    }
    sink = seen;
    ::close(fd);
    return 0;
}
