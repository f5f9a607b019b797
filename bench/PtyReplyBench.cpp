// CPU the pty host spends handing a long reply over at 115200 bit/s: every byte written at
// its own time, against writes a millisecond apart. The process's CPU time (host thread and
// the reading master together) per reply and as a share of one core are the counters.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "link/Frames.h"
#include "sim/PtyHost.h"

namespace {

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void ReplyAt115200(benchmark::State& state) {
    sim::Display display;
    display.SetLine(1, 1, 9);  // 8n2, 115200 bit/s
    sim::PtyHost host(display);
    host.SetBatchPeriodUs(state.range(0));
    std::string error;
    if (!host.Open("", error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    host.Start();
    const int fd = open(host.DevicePath().c_str(), O_RDWR | O_NOCTTY);
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    cfsetspeed(&t, B115200);
    t.c_cflag |= CSTOPB;
    tcsetattr(fd, TCSANOW, &t);
    // Read 4300 x60: a 125-byte reply, 11.9 ms on the line.
    std::vector<std::uint8_t> request = {1, 3, 0x10, 0xCC, 0, 60};
    const std::uint16_t crc = modbus::Crc16(request.data(), static_cast<int>(request.size()) - 1);
    request.push_back(static_cast<std::uint8_t>(crc >> 8));
    request.push_back(static_cast<std::uint8_t>(crc & 0xFF));

    const double cpuBefore = CpuSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size()))
            state.SkipWithError("write failed");
        std::size_t got = 0;
        std::uint8_t buffer[512];
        while (got < 125) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 2000) <= 0) {
                state.SkipWithError("no reply");
                break;
            }
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n > 0) got += static_cast<std::size_t>(n);
        }
    }
    const double cpu = CpuSeconds() - cpuBefore;
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    state.counters["cpu_us_per_reply"] = cpu * 1e6 / static_cast<double>(state.iterations());
    state.counters["core_share"] = cpu / wall;
    close(fd);
    host.Stop();
}

}  // namespace

BENCHMARK(ReplyAt115200)
    ->ArgName("batch_period_us")
    ->Arg(0)
    ->Arg(1000)
    ->Iterations(100)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
