#include <windows.h>

#include "platform/AppendFile.h"
#include "platform/Process.h"

namespace platform {

namespace {
HANDLE AsHandle(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}
}  // namespace

AppendFile::~AppendFile() {
    if (IsOpen()) CloseHandle(AsHandle(handle_));
}

bool AppendFile::Open(const std::string& path) {
    // Said as on Linux (EISDIR), where Windows would say "access denied".
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        error_ = "Is a directory";
        return false;
    }
    // Others may read and append to it meanwhile; FILE_APPEND_DATA alone puts every write at
    // the end, wherever anyone else wrote.
    const HANDLE file =
        CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error_ = SystemErrorText(static_cast<int>(GetLastError()));
        return false;
    }
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        error_ = "not a file";
        return false;
    }
    handle_ = reinterpret_cast<std::intptr_t>(file);
    return true;
}

bool AppendFile::Append(std::string_view text) {
    if (!IsOpen()) return false;
    while (!text.empty()) {
        DWORD written = 0;
        if (!WriteFile(AsHandle(handle_), text.data(), static_cast<DWORD>(text.size()), &written,
                       nullptr)) {
            error_ = SystemErrorText(static_cast<int>(GetLastError()));
            return false;
        }
        if (written == 0) {
            error_ = "nothing written";
            return false;
        }
        text.remove_prefix(written);
    }
    return true;
}

}  // namespace platform
