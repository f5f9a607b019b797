/*
 * Reads and replaces whole files with the Win32 ANSI calls. A read rules out device paths and
 * directories by name, opens the file, confirms that it lies on a disk, and then collects chunks
 * up to one byte past the limit. A write fills and flushes a second file, closes it and moves it
 * over the target. Reasons come from GetLastError, which has to be asked before another call
 * replaces its value.
 */
#include <windows.h>

#include <algorithm>

#include "platform/Files.h"
#include "platform/Process.h"

namespace platform {

namespace {

// Owns one file handle and closes it at the end of its scope. CreateFileA reports failure as
// INVALID_HANDLE_VALUE, not null, so that is the value meaning nothing to close.
class Handle {
  public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return handle_; }

  private:
    HANDLE handle_;
};

const char* KindOf(DWORD type) {
    if (type == FILE_TYPE_CHAR) return "a character device";
    if (type == FILE_TYPE_PIPE) return "a pipe";
    return "no regular file";
}

}  // namespace

bool ReadRegularFile(const std::string& path, std::size_t most, std::string& text,
                     FileRefusal& why) {
    // Call it directly after the call that failed: it reads the last error only when it runs.
    const auto failed = [&] {
        return Refused(why, FileRefusal::Failed, SystemErrorText(static_cast<int>(GetLastError())));
    };
    // A device named by its path is known without opening it; opening a port would take it.
    if (path.rfind("\\\\.\\", 0) == 0 || path.rfind("//./", 0) == 0)
        return Refused(why, FileRefusal::NotRegular, "a device");
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return failed();
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return Refused(why, FileRefusal::NotRegular, "a directory");
    // Sharing for writing lets the open succeed while another program has the file open to write,
    // such as a log.
    const Handle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) return failed();
    const DWORD type = GetFileType(file.get());
    if (type != FILE_TYPE_DISK) return Refused(why, FileRefusal::NotRegular, KindOf(type));
    LARGE_INTEGER size{};
    // If the size cannot be had, the read goes on and the limit in the loop decides.
    if (GetFileSizeEx(file.get(), &size) && static_cast<std::uint64_t>(size.QuadPart) > most)
        return Refused(why, FileRefusal::TooLarge);
    // A file may grow meanwhile: one byte beyond the most tells.
    text.clear();
    char chunk[16384];
    while (text.size() <= most) {
        DWORD got = 0;
        // With `most` 20000 the first read wants 16384 bytes and, if that came in full, the second
        // 3617; both full make 20001, which ends the loop as too large.
        const DWORD wanted =
            static_cast<DWORD>(std::min<std::size_t>(sizeof chunk, most + 1 - text.size()));
        if (!ReadFile(file.get(), chunk, wanted, &got, nullptr)) return failed();
        if (got == 0) return true;
        text.append(chunk, got);
    }
    return Refused(why, FileRefusal::TooLarge);
}

bool RenameOver(const std::string& from, const std::string& to) {
    return MoveFileExA(from.c_str(), to.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool WriteFileWhole(const std::string& path, const std::string& text, std::string& why) {
    const std::string partial = path + ".partial";
    const auto fail = [&] {
        // Fetched before DeleteFileA, which may set a last error of its own.
        why = SystemErrorText(static_cast<int>(GetLastError()));
        DeleteFileA(partial.c_str());
        return false;
    };
    {
        // Share mode 0 keeps others from opening the file while it is written. The move needs this
        // handle closed as well, which is why the block ends before it.
        const Handle file(CreateFileA(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file.get() == INVALID_HANDLE_VALUE) {
            why = SystemErrorText(static_cast<int>(GetLastError()));
            return false;
        }
        for (std::size_t done = 0; done < text.size();) {
            DWORD wrote = 0;
            // WriteFile counts in a DWORD, which a size_t may exceed, so at most 1 MiB goes per
            // call: 2.5 MiB takes pieces of 1, 1 and 0.5.
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 1 << 20));
            if (!WriteFile(file.get(), text.data() + done, chunk, &wrote, nullptr) || wrote == 0)
                return fail();
            done += wrote;
        }
        if (!FlushFileBuffers(file.get())) return fail();
    }
    // Through the cache to the disk, the folder's entry included.
    if (!MoveFileExA(partial.c_str(), path.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return fail();
    return true;
}

}  // namespace platform
