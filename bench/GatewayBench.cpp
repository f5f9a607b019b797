// Displays behind gateways, in real time on the loopback against the simulated display:
//  - one exchange (a read of the brightness block) over a pty, over tcp://, over mbtcp:// and
//    over rfc2217:// (ser2net in front of the pty), side by side (goal: a network exchange
//    within 1.1 times the pty's);
//  - a fleet backup of 4 lines x 5 displays beside the slowest of those lines alone (goal:
//    within 1.3 times);
//  - a fleet backup of 3 lines x 10 displays (simulated lines of ten addresses each) beside the
//    slowest of those lines alone (goal: within 1.1 times).
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "device/UrzadzeniaEncoding.h"
#include "link/Master.h"
#include "platform/Ports.h"
#include "sim/PtyHost.h"
#include "sim/TcpHost.h"

namespace {

constexpr std::uint32_t kBaud = 19200;

// ser2net serving `device` as an RFC 2217 server on the loopback, for as long as it lives.
class Ser2net {
  public:
    explicit Ser2net(const std::string& device) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        const int probe = socket(AF_INET, SOCK_STREAM, 0);
        bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
        getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
        close(probe);
        port_ = ntohs(address.sin_port);
        config_ = (std::filesystem::temp_directory_path() /
                   ("ht527x-bench-ser2net-" + std::to_string(getpid()) + ".yaml"))
                      .string();
        std::ofstream(config_) << "connection: &display\n  accepter: telnet(rfc2217),tcp,127.0.0.1,"
                               << port_ << "\n  connector: serialdev," << device
                               << ",9600n81,local\n"
                               // Hand each byte on at once, not after a gap of characters.
                               << "  options:\n    chardelay: false\n";
        pid_ = fork();
        if (pid_ == 0) {
            execl("/usr/sbin/ser2net", "ser2net", "-n", "-u", "-c", config_.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        for (int i = 0; i < 500; ++i) {
            const int fd = socket(AF_INET, SOCK_STREAM, 0);
            const bool up = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            close(fd);
            if (up) {
                up_ = true;
                break;
            }
            usleep(10'000);
        }
    }
    ~Ser2net() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        std::filesystem::remove(config_);
    }
    bool Up() const { return up_; }
    std::string Url() const { return "rfc2217://127.0.0.1:" + std::to_string(port_); }

  private:
    int port_ = 0;
    pid_t pid_ = -1;
    bool up_ = false;
    std::string config_;
};

// 0: pty, 1: tcp://, 2: mbtcp://, 3: rfc2217:// (ser2net in front of the pty)
void BM_Exchange(benchmark::State& state) {
    sim::Display display;
    display.SetLine(1, 1, device::slaves::BusSpeedCode(kBaud));
    sim::PtyHost pty(display);
    sim::TcpHost tcp(display);
    std::string error, port;
    const int kind = static_cast<int>(state.range(0));
    std::unique_ptr<Ser2net> server;
    if ((kind == 0 || kind == 3) && pty.Open("", error)) {
        pty.Start();
        port = pty.DevicePath();
        if (kind == 3) {
            server = std::make_unique<Ser2net>(port);
            if (!server->Up()) {
                state.SkipWithError("ser2net did not start (bash tools/deps.sh installs it)");
                return;
            }
            port = server->Url();
        }
    } else if (kind > 0 &&
               tcp.Listen(kind == 1 ? "tcp://127.0.0.1:0" : "mbtcp://127.0.0.1:0", error)) {
        tcp.Start();
        port = tcp.Address();
    } else {
        state.SkipWithError(error.c_str());
        return;
    }
    modbus::Master master(platform::OpenPort(*platform::ParsePort(port)), 1,
                          modbus::Timing{1, kBaud, 250});
    std::vector<std::uint32_t> values;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!master.ReadBlock(4025, 4, values)) {
            state.SkipWithError("the read failed");
            break;
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.SetLabel(kind == 0   ? "pty"
                   : kind == 1 ? "tcp://"
                   : kind == 2 ? "mbtcp://"
                               : "rfc2217:// (ser2net)");
}
BENCHMARK(BM_Exchange)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

// Backs up the fleet described (JSON) once an iteration, into a folder under dir, which is
// removed afterwards.
void TimeFleetBackup(benchmark::State& state, const std::filesystem::path& dir,
                     const std::string& description) {
    const std::string file = (dir / "fleet.json").string();
    std::ofstream(file) << description;
    const std::string folder = (dir / "backups").string();
    for (auto _ : state) {
        const char* argv[] = {"ht527x-cli", "fleet", "backup", file.c_str(), folder.c_str()};
        std::ostringstream out, err;
        const auto start = std::chrono::steady_clock::now();
        if (cli::Run(5, argv, out, err) != cli::kOk) {
            state.SkipWithError(err.str().c_str());
            break;
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::filesystem::remove_all(dir);
}

// Four gateways, each on its own line at its own speed (9600 the slowest), five displays each:
// the whole fleet (range 4) or the slowest line alone (range 1).
void BM_FleetBackup(benchmark::State& state) {
    const std::uint32_t speeds[] = {9600, 19200, 38400, 115200};
    const int lines = static_cast<int>(state.range(0));
    std::vector<std::unique_ptr<sim::Display>> displays;
    std::vector<std::unique_ptr<sim::TcpHost>> hosts;
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "ht527x-bench-fleet";
    std::filesystem::create_directories(dir);
    std::ostringstream fleet;
    fleet << "{\"displays\": [";
    for (int l = 0; l < lines; ++l) {
        displays.push_back(std::make_unique<sim::Display>());
        displays.back()->SetLine(1, 1, device::slaves::BusSpeedCode(speeds[l]));
        hosts.push_back(std::make_unique<sim::TcpHost>(*displays.back()));
        std::string error;
        if (!hosts.back()->Listen("tcp://127.0.0.1:0", error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        hosts.back()->Start();
        // Five displays on the line: the same one five times takes as long as five would.
        for (int d = 0; d < 5; ++d)
            fleet << (l || d ? ", " : "") << "{\"name\": \"line" << l << "-" << d
                  << "\", \"port\": \"" << hosts.back()->Address()
                  << "\", \"address\": 1, \"speed\": " << speeds[l] << "}";
    }
    fleet << "]}";
    TimeFleetBackup(state, dir, fleet.str());
    for (auto& host : hosts) host->Stop();
    state.SetLabel(lines == 4 ? "4 lines x 5 displays" : "the slowest line alone (9600)");
}
BENCHMARK(BM_FleetBackup)
    ->Arg(1)
    ->Arg(4)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// Three gateways, each in front of a simulated line of ten displays at its own speed (9600 the
// slowest): the whole fleet of thirty (range 3) or the slowest line alone (range 1).
void BM_FleetOfTenDisplayLines(benchmark::State& state) {
    const std::uint32_t speeds[] = {9600, 19200, 38400};
    const int lines = static_cast<int>(state.range(0));
    std::vector<std::unique_ptr<sim::Display>> displays;
    std::vector<std::unique_ptr<sim::TcpHost>> hosts;
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "ht527x-bench-tens";
    std::filesystem::create_directories(dir);
    std::ostringstream fleet;
    fleet << "{\"displays\": [";
    for (int l = 0; l < lines; ++l) {
        std::vector<sim::Display*> line;
        for (int a = 1; a <= 10; ++a) {
            displays.push_back(std::make_unique<sim::Display>());
            displays.back()->SetLine(a, 1, device::slaves::BusSpeedCode(speeds[l]));
            line.push_back(displays.back().get());
        }
        hosts.push_back(std::make_unique<sim::TcpHost>(line));
        std::string error;
        if (!hosts.back()->Listen("tcp://127.0.0.1:0", error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        hosts.back()->Start();
        for (int a = 1; a <= 10; ++a)
            fleet << (l || a > 1 ? ", " : "") << "{\"name\": \"line" << l << "-" << a
                  << "\", \"port\": \"" << hosts.back()->Address() << "\", \"address\": " << a
                  << ", \"speed\": " << speeds[l] << "}";
    }
    fleet << "]}";
    TimeFleetBackup(state, dir, fleet.str());
    for (auto& host : hosts) host->Stop();
    state.SetLabel(lines == 3 ? "3 lines x 10 displays" : "the slowest line alone (9600)");
}
BENCHMARK(BM_FleetOfTenDisplayLines)
    ->Arg(1)
    ->Arg(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
