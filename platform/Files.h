// Files the companion reads and writes whole, one implementation per system (FilesPosix.cpp,
// FilesWin32.cpp). Nothing throws: every failure is a return value with the reason in words.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

namespace platform {

// Why ReadRegularFile did not give a file's text.
struct FileRefusal {
    enum Kind { None, NotRegular, TooLarge, Failed } kind = None;
    std::string what;  // NotRegular: "a directory", "a pipe" ...; Failed: the system's reason
};

// Puts the refusal in `why`; false, for a reader's return.
inline bool Refused(FileRefusal& why, FileRefusal::Kind kind, std::string what = {}) {
    why = {kind, std::move(what)};
    return false;
}

// The whole text of a regular file of at most `most` bytes. Anything else (a directory, a
// device, a pipe) is refused without being opened where the system can tell beforehand (a
// device may act on an open, a pipe would wait), and never is more than `most` + 1 bytes read.
bool ReadRegularFile(const std::string& path, std::size_t most, std::string& text,
                     FileRefusal& why);

// Puts `from` in the place of `to` in one step, replacing a file already there.
bool RenameOver(const std::string& from, const std::string& to);

// Writes `text` as the file at `path` so that a failure or a power cut leaves the old file or
// the new one, never a part: written beside it (`path`.partial), flushed to the disk, renamed
// over it, and the folder's entry flushed too. False with the system's reason in `why`
// ("No space left on device"), and nothing left beside the file.
bool WriteFileWhole(const std::string& path, const std::string& text, std::string& why);

}  // namespace platform
