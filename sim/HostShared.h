// What the hosts of the display (pty, network) share: the form of a log line and the wait
// for the master's next bytes or the port's next event.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

class DisplayPort;

// The local time of day with milliseconds, the direction, the bytes in hex (when any) and
// their reading.
std::string HostLogLine(const char* direction, const std::vector<std::uint8_t>& bytes,
                        const std::string& reading);

// Waits for input on fd until the port's next event, or until nextWriteUs when answer bytes are
// due, but no longer than lookUs (so that a stop is seen); ppoll's result.
int WaitForInput(int fd, const DisplayPort& port, std::int64_t nowUs, std::int64_t nextWriteUs,
                 std::int64_t lookUs);

}  // namespace sim
