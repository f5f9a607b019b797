/*
 * Answers questions about the process through Win32 calls and reshapes the results into the forms
 * callers share with POSIX. Stop requests are the path that depends on shared state:
 * InstallStopHandler stores the callback in g_handler and registers OnConsoleEvent, which the
 * system later runs on a thread of its own to turn a console event into one of the kStop numbers.
 * Nothing returned here has to be released by the caller.
 */
#include <windows.h>
// After windows.h, which it needs.
#include <timeapi.h>

#include <cctype>
#include <cstdio>

#include "platform/Process.h"

namespace platform {

namespace {

StopHandler g_handler = nullptr;

// Runs on a system thread while the main thread goes on working, so the callback must not assume
// it has interrupted that thread as a POSIX signal may.
BOOL WINAPI OnConsoleEvent(DWORD event) {
    int stop = kStopInterrupt;
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            stop = kStopInterrupt;
            break;
        case CTRL_CLOSE_EVENT:
            stop = kStopHangUp;
            break;
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            stop = kStopTerminate;
            break;
        default:
            // FALSE hands an event not translated here to the next handler in the process's list.
            return FALSE;
    }
    if (g_handler) g_handler(stop);
    if (stop != kStopInterrupt) {
        // Returning lets the system end the process at once; waiting here leaves the main
        // thread the few seconds the system grants to close the port and exit with its status.
        ::Sleep(INFINITE);
    }
    // TRUE marks Ctrl-C and Ctrl-Break as handled; otherwise the system's default handler would
    // end the process before the command could finish.
    return TRUE;
}

}  // namespace

std::string ProgramName() {
    char path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string name(path, length);
    const std::size_t slash = name.find_last_of("\\/");
    if (slash != std::string::npos) name.erase(0, slash + 1);
    // The extension goes whatever its case: "C:\tools\ht527x-cli.EXE" gives "ht527x-cli". A file
    // named just ".exe" keeps its name, since stripping it would leave nothing.
    if (name.size() > 4 && _stricmp(name.c_str() + name.size() - 4, ".exe") == 0)
        name.resize(name.size() - 4);
    return name;
}

std::string SystemErrorText(int error) {
    char* text = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address in `text`, hence
    // the cast of a pointer to a pointer and the LocalFree below. IGNORE_INSERTS leaves
    // placeholders such as %1 as they are, because no arguments are supplied for them.
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(error), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
        reinterpret_cast<char*>(&text), 0, nullptr);
    std::string reason = length && text ? std::string(text, length) : std::string();
    if (text) LocalFree(text);
    // System messages end in a full stop and a line break: "Access is denied.\r\n" becomes "access
    // is denied", ready to stand inside a longer message.
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                               reason.back() == ' ' || reason.back() == '.'))
        reason.pop_back();
    // Reached when the system has no text for the number, so the caller still gets something to
    // print: "system error 12345".
    if (reason.empty()) return "system error " + std::to_string(error);
    reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
    return reason;
}

int ThisProcessId() {
    return static_cast<int>(GetCurrentProcessId());
}

void SleepThread(std::uint32_t ms) {
    // The default timer ticks every 15.6 ms: a 1 ms wait of the line would take 16.
    static const bool fine = timeBeginPeriod(1) == TIMERR_NOERROR;
    (void)fine;
    ::Sleep(ms);
}

const char* StopRequestName(int stop) {
    switch (stop) {
        case kStopHangUp:
            return "closing the console";
        case kStopInterrupt:
            return "Ctrl-C";
        case kStopTerminate:
            return "log-off or shutdown";
        default:
            return "a signal";
    }
}

void IgnoreBrokenPipe() {}

void InstallStopHandler(StopHandler handler) {
    // Stored before the registration, so that the first event already finds the callback.
    g_handler = handler;
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

std::tm UtcTime(std::time_t time) {
    std::tm tm{};
    // Microsoft's gmtime_s and localtime_s take the destination first, the reverse of gmtime_r and
    // localtime_r.
    gmtime_s(&tm, &time);
    return tm;
}

std::tm LocalCalendarTime(std::time_t time) {
    std::tm tm{};
    localtime_s(&tm, &time);
    return tm;
}

void StartDetached(const std::string& program, const std::vector<std::string>& args) {
    // One command line, each argument quoted, so that nothing in one starts anything else.
    std::string command = "\"" + program + "\"";
    for (const std::string& arg : args) {
        command += " \"";
        // A double quote inside an argument would close the quoting early, so it becomes an
        // apostrophe: the argument 5" pipe reaches the program as 5' pipe.
        for (char c : arg) command += c == '"' ? '\'' : c;
        command += "\"";
    }
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                       nullptr, &startup, &process)) {
        // Closing the handles does not end the started program; it only gives up this process's
        // references to it.
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
}

void UseParentConsole() {
    const auto unset = [](DWORD which) {
        const HANDLE handle = GetStdHandle(which);
        return handle == nullptr || handle == INVALID_HANDLE_VALUE ||
               GetFileType(handle) == FILE_TYPE_UNKNOWN;
    };
    // Both streams are judged before the console is attached, and only the unset ones are
    // reopened, so output redirected to a file or pipe keeps its target.
    const bool out = unset(STD_OUTPUT_HANDLE);
    const bool err = unset(STD_ERROR_HANDLE);
    if (!out && !err) return;
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
    if (out) std::freopen("CONOUT$", "w", stdout);
    if (err) std::freopen("CONOUT$", "w", stderr);
}

}  // namespace platform
