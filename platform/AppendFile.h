// A file that lines are only ever added to, for a record the operator asked for by name (a
// trace of the line). It is opened for appending and created readable by all, writable by its
// owner (0644 before the umask); a directory, or anything else that cannot take a write, is
// refused. Nothing throws: every failure is a return value with the system's reason in words.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

class AppendFile {
  public:
    AppendFile() = default;
    ~AppendFile();
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    // Opens (or creates) path for appending; false with the reason in Error() when it cannot.
    bool Open(const std::string& path);
    // Appends text as one write; false with the reason in Error() when not all of it went.
    bool Append(std::string_view text);
    bool IsOpen() const { return handle_ != -1; }
    const std::string& Error() const { return error_; }

  private:
    std::intptr_t handle_ = -1;  // a descriptor on POSIX, a HANDLE on Windows
    std::string error_;
};

}  // namespace platform
