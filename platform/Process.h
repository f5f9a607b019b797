// What the program needs of its own process and of the operating system's process model, one
// implementation per system (ProcessPosix.cpp, ProcessWin32.cpp): its name for messages, its
// id, a sleep of the calling thread as fine as the system allows, the stop requests an
// operator or the system makes (Ctrl-C, a closed terminal or console, a shutdown), and a
// program started and left to itself.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace platform {

// The running program's short name, as messages begin: "ht527x-cli".
std::string ProgramName();

// The system's reason for an error number in words, starting in lower case, without a full
// stop: errno on POSIX, GetLastError on Windows.
std::string SystemErrorText(int error);

// A program with windows has no console of its own on Windows: one started from a console
// writes its answers (--help, --version, messages on standard error) there, unless they are
// already redirected. Nothing elsewhere.
void UseParentConsole();

// This process's id, as a port check names the holder of a port.
int ThisProcessId();

// Blocks the calling thread for ms milliseconds, to the millisecond where the system allows
// (Windows keeps a 1 ms timer resolution for as long as the program runs).
void SleepThread(std::uint32_t ms);

// The stop requests, by the numbers their POSIX signals have, whatever the system: an exit
// status of 128 + the number says which one ended a command.
inline constexpr int kStopHangUp = 1;      // SIGHUP; on Windows the console was closed
inline constexpr int kStopInterrupt = 2;   // SIGINT; on Windows Ctrl-C or Ctrl-Break
inline constexpr int kStopTerminate = 15;  // SIGTERM; on Windows log-off or shutdown

// How the operator made the stop request numbered `stop`: "SIGINT" ...; on Windows "Ctrl-C",
// "closing the console", "log-off or shutdown"; "a signal" for any other number.
const char* StopRequestName(int stop);

// Calls `handler` with one of the numbers above for every stop request. On POSIX it is a
// signal handler (async-signal-safe code only); on Windows it runs on a thread of the system's
// and, for a closed console, log-off or shutdown, the process is ended soon after unless it
// ends itself first, so the handler only asks, and the program finishes its command at once.
// Writing to a terminal or pipe that is gone never ends the program.
using StopHandler = void (*)(int stop);
void InstallStopHandler(StopHandler handler);
// Writing to a pipe whose reader has gone (a trace piped into a program that ended) fails that
// write instead of ending the program; nothing to do on Windows.
void IgnoreBrokenPipe();

// The calendar time of `time` in UTC and in the PC's time zone (the C library's re-entrant
// forms differ between the systems).
std::tm UtcTime(std::time_t time);
std::tm LocalCalendarTime(std::time_t time);

// Starts program with args, detached, without waiting; failures are ignored.
void StartDetached(const std::string& program, const std::vector<std::string>& args);

}  // namespace platform
