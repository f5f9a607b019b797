#include <errno.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/Process.h"

namespace platform {

namespace {
StopHandler g_handler = nullptr;

void OnSignal(int signal) {
    if (g_handler) g_handler(signal);
}
}  // namespace

std::string ProgramName() {
    return program_invocation_short_name;
}

std::string SystemErrorText(int error) {
    std::string reason = std::strerror(error);
    if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(reason[0]));
    return reason;
}

int ThisProcessId() {
    return static_cast<int>(getpid());
}

void SleepThread(std::uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

const char* StopRequestName(int stop) {
    switch (stop) {
        case kStopHangUp:
            return "SIGHUP";
        case kStopInterrupt:
            return "SIGINT";
        case kStopTerminate:
            return "SIGTERM";
        default:
            return "a signal";
    }
}

void InstallStopHandler(StopHandler handler) {
    static_assert(SIGHUP == kStopHangUp && SIGINT == kStopInterrupt && SIGTERM == kStopTerminate);
    g_handler = handler;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
    // A session that is gone takes its terminal with it: writing there must not kill us.
    IgnoreBrokenPipe();
}

void IgnoreBrokenPipe() {
    signal(SIGPIPE, SIG_IGN);
}

std::tm UtcTime(std::time_t time) {
    std::tm tm{};
    gmtime_r(&time, &tm);
    return tm;
}

std::tm LocalCalendarTime(std::time_t time) {
    std::tm tm{};
    localtime_r(&time, &tm);
    return tm;
}

void StartDetached(const std::string& program, const std::vector<std::string>& args) {
    // Everything the children need is built before fork: after it only exec and _exit run.
    std::vector<std::string> strings;
    strings.reserve(args.size() + 1);
    strings.push_back(program);
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : strings) argv.push_back(s.data());
    argv.push_back(nullptr);

    const pid_t child = fork();
    if (child < 0) return;
    if (child == 0) {
        // The grandchild runs the program; the child ends at once, so the program is
        // adopted by init and never becomes our zombie.
        setsid();
        const pid_t grandchild = fork();
        if (grandchild == 0) {
            execvp(argv[0], argv.data());
            _exit(127);
        }
        _exit(0);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

void UseParentConsole() {}

}  // namespace platform
