#include "platform/AppendFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace platform {

AppendFile::~AppendFile() {
    if (IsOpen()) ::close(static_cast<int>(handle_));
}

bool AppendFile::Open(const std::string& path) {
    // O_NOCTTY: a terminal named by mistake must not become ours; O_NONBLOCK: a fifo nobody
    // reads must not hang the program at its start.
    const int fd = ::open(path.c_str(),
                          O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0) {
        error_ = std::strerror(errno);
        return false;
    }
    handle_ = fd;
    return true;
}

bool AppendFile::Append(std::string_view text) {
    if (!IsOpen()) return false;
    while (!text.empty()) {
        const ssize_t n = ::write(static_cast<int>(handle_), text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error_ = n < 0 ? std::strerror(errno) : "nothing written";
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace platform
