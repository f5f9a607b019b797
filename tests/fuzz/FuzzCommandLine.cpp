// The companion's command line on arbitrary arguments, against a simulated display in this
// process on a virtual clock, in a folder of its own: whatever it is given, it ends with one of
// its exit statuses, without crashing and without waiting real time.
//
// Input: the arguments, one a line. The folder holds a good backup (b.json), a folder (d) and a
// named pipe (p) for the file commands to meet; every COM port leads to the display. Skipped,
// as they would leave those bounds rather than find a fault: an argument holding a '/' (a
// device, an absolute path, a path out of the folder), and a --wait over 999 ms (on the
// virtual clock a wait costs no real time, but one of 2^32 ms is still 2^32 looks at the line).
// A command still running after a quarter of an hour on the virtual clock (a monitor listening
// on the line, which only Ctrl-C ends) is stopped as Ctrl-C would stop it.
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/Cli.h"
#include "cli/Transfer.h"
#include "platform/Clock.h"
#include "platform/Ports.h"
#include "sim/InProcessLine.h"
#include "support/LinkState.h"

namespace {

namespace fs = std::filesystem;

// The working folder, made at the first run and removed at exit; in memory where the system
// has a place for that, as every run puts it back.
class Folder {
  public:
    Folder() {
        const fs::path base = fs::is_directory("/dev/shm") ? "/dev/shm" : fs::temp_directory_path();
        std::string name = (base / "ht527x-fuzz-cli-XXXXXX").string();
        if (!mkdtemp(name.data())) __builtin_trap();
        path_ = name;
        std::ifstream in(HT527X_TEST_DATA "/backup-v1.json");
        backup_.assign(std::istreambuf_iterator<char>(in), {});
        if (backup_.empty()) __builtin_trap();
        for (int port = 0; port < platform::kPortCount; ++port)
            setenv(platform::MappingVariable(port).c_str(), "sim", 1);
    }
    ~Folder() { fs::remove_all(path_); }
    // Puts the folder back as every run finds it.
    void Reset() {
        for (const fs::directory_entry& entry : fs::directory_iterator(path_))
            fs::remove_all(entry.path());
        std::ofstream(path_ / "b.json") << backup_;
        fs::create_directory(path_ / "d");
        if (mkfifo((path_ / "p").c_str(), 0600) != 0) __builtin_trap();
    }

    const fs::path& Path() const { return path_; }

  private:
    fs::path path_;
    std::string backup_;
};

// A working folder for as long as it lives, and the one before after it: the fuzzer's own
// relative paths keep their meaning between runs.
class WorkIn {
  public:
    explicit WorkIn(const fs::path& folder) : before_(fs::current_path()) {
        fs::current_path(folder);
    }
    ~WorkIn() { fs::current_path(before_); }
    WorkIn(const WorkIn&) = delete;
    WorkIn& operator=(const WorkIn&) = delete;

  private:
    fs::path before_;
};

bool ShortNumber(std::string_view text) {
    return !text.empty() && text.size() <= 3 &&
           text.find_first_not_of("0123456789") == std::string_view::npos;
}

// A command that runs until the operator stops it (monitor listening on a line) is stopped as
// Ctrl-C would stop it once it has waited this long on the virtual clock; any other command
// is over long before (a scan of every line and address waits about six minutes).
constexpr std::int64_t kLongestRunMs = 15 * 60 * 1000;

class StopWhenLong final : public platform::SleepObserver {
  public:
    explicit StopWhenLong(platform::VirtualClock& clock) : clock_(clock) {
        platform::SetSleepObserver(this);
    }
    ~StopWhenLong() override { platform::SetSleepObserver(nullptr); }
    StopWhenLong(const StopWhenLong&) = delete;
    StopWhenLong& operator=(const StopWhenLong&) = delete;
    void SleepBegins(std::uint32_t) override {
        if (!stopped_ && clock_.SleptMs() >= kLongestRunMs) {
            stopped_ = true;
            cli::RequestStop(SIGINT);
        }
    }
    void SleepEnds() override {}
    bool Stopped() const { return stopped_; }

  private:
    platform::VirtualClock& clock_;
    bool stopped_ = false;
};

// The arguments in the input, or none when it is to be skipped.
std::optional<std::vector<std::string>> Arguments(std::string_view input) {
    std::vector<std::string> args;
    for (std::size_t from = 0; from <= input.size();) {
        const std::size_t end = std::min(input.find('\n', from), input.size());
        args.emplace_back(input.substr(from, end - from));
        from = end + 1;
    }
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view a = args[i];
        if (a.find('/') != std::string_view::npos) return std::nullopt;
        if (a == "--wait" && (i + 1 == args.size() || !ShortNumber(args[i + 1])))
            return std::nullopt;
        if (a.starts_with("--wait=") && !ShortNumber(a.substr(7))) return std::nullopt;
    }
    return args;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Folder folder;
    const std::optional<std::vector<std::string>> args =
        Arguments({reinterpret_cast<const char*>(data), size});
    if (!args) return 0;
    folder.Reset();
    std::vector<const char*> argv = {"ht527x-cli"};
    for (const std::string& a : *args) argv.push_back(a.c_str());

    const WorkIn workIn(folder.Path());
    platform::VirtualClock clock;
    platform::ScopedClock useClock{clock};
    sim::Display display;
    sim::InstallInProcessLine(display);
    testsupport::ResetLinkState();
    std::ostringstream out, err;
    int status = 0;
    bool stopped = false;
    {
        StopWhenLong limit(clock);
        status = cli::Run(static_cast<int>(argv.size()), argv.data(), out, err);
        stopped = limit.Stopped();
    }
    cli::ClearStop();
    testsupport::ResetLinkState();
    sim::RemoveInProcessLine();
    if (status != cli::kOk && status != cli::kCommunicationFailure && status != cli::kBadInput &&
        status != cli::kDifferences && !(stopped && status == 128 + SIGINT))
        __builtin_trap();
    return 0;
}
