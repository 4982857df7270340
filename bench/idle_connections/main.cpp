// bench_idle_connections HOST PORT PID [COUNT]: the resident memory of the
// server process PID before COUNT (default 10000) idle connections to
// HOST:PORT, while they are open, and once they are closed again; prints
//   BENCH connections=N rss_before_kib=N rss_open_kib=N rss_after_kib=N bytes_per_connection=N after_percent=X
// and exits 1 when a connection could not be made.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

long residentKib(const std::string& pid) {
    std::ifstream status("/proc/" + pid + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// The server has taken the connections in and settled when its memory
// stops changing for a while.
long settledKib(const std::string& pid) {
    long last = residentKib(pid);
    for (int i = 0; i < 40; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        const long now = residentKib(pid);
        if (now == last && i >= 3) break;
        last = now;
    }
    return last;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_idle_connections HOST PORT PID [COUNT]\n");
        return 2;
    }
    const std::string pid = argv[3];
    const int count = argc > 4 ? std::atoi(argv[4]) : 10000;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < static_cast<rlim_t>(count) + 64) {
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, static_cast<rlim_t>(count) + 64);
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(std::atoi(argv[2])));
    if (::inet_pton(AF_INET, argv[1], &address.sin_addr) != 1) {
        std::fprintf(stderr, "bench_idle_connections: %s is no IPv4 address\n", argv[1]);
        return 2;
    }
    const long before = settledKib(pid);
    std::vector<int> sockets;
    sockets.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            std::perror("bench_idle_connections: connect");
            return 1;
        }
        sockets.push_back(fd);
    }
    const long open = settledKib(pid);
    for (const int fd : sockets) ::close(fd);
    const long after = settledKib(pid);
    std::printf("BENCH connections=%d rss_before_kib=%ld rss_open_kib=%ld rss_after_kib=%ld bytes_per_connection=%ld "
                "after_percent=%.1f\n",
                count, before, open, after, (open - before) * 1024 / count,
                before > 0 ? 100.0 * static_cast<double>(after - before) / static_cast<double>(before) : 0.0);
    return 0;
}
