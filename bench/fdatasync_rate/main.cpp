// bench_fdatasync_rate: how many 4 KiB writes each followed by fdatasync one
// thread completes per second in a directory, the ceiling of the disk under
// stores that wait for their data to be on disk one at a time.
//
// Usage: bench_fdatasync_rate DIRECTORY [SECONDS]
// Prints one line: FDATASYNC per_second=N count=N seconds=S
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr std::size_t kBlock = 4096;
// The writes go round a region this large, already on disk, so that each
// fdatasync flushes data and no change of the file's size.
constexpr std::size_t kBlocks = 256;

int fail(const std::string& what) {
    std::fprintf(stderr, "bench_fdatasync_rate: %s: %s\n", what.c_str(), std::strerror(errno));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "Usage: bench_fdatasync_rate DIRECTORY [SECONDS]\n");
        return 2;
    }
    const double seconds = argc == 3 ? std::atof(argv[2]) : 2.0;
    if (!(seconds > 0)) {
        std::fprintf(stderr, "bench_fdatasync_rate: SECONDS takes a positive number, not \"%s\"\n", argv[2]);
        return 2;
    }
    // An unnamed file in the directory: nothing is left behind.
    const int fd = ::open(argv[1], O_TMPFILE | O_RDWR, 0600);
    if (fd < 0) return fail(std::string("open a file in ") + argv[1]);
    std::array<char, kBlock> block{};
    block.fill('z');
    for (std::size_t i = 0; i < kBlocks; ++i)
        if (::pwrite(fd, block.data(), block.size(), static_cast<off_t>(i * kBlock)) != static_cast<ssize_t>(kBlock))
            return fail("write");
    if (::fsync(fd) != 0) return fail("fsync");

    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::size_t count = 0;
    auto now = start;
    while (now < end) {
        block[count % kBlock] = static_cast<char>('a' + count % 26);
        const auto at = static_cast<off_t>((count % kBlocks) * kBlock);
        if (::pwrite(fd, block.data(), block.size(), at) != static_cast<ssize_t>(kBlock)) return fail("write");
        if (::fdatasync(fd) != 0) return fail("fdatasync");
        ++count;
        now = Clock::now();
    }
    ::close(fd);
    const double elapsed = std::chrono::duration<double>(now - start).count();
    std::printf("FDATASYNC per_second=%.0f count=%zu seconds=%.3f\n", count / elapsed, count, elapsed);
    return 0;
}
