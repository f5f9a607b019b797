/*
 * Reads and replaces whole files with POSIX calls. A read checks the kind and size by path first,
 * then the kind again on the opened descriptor, and collects chunks until the end of the file or
 * one byte past the limit. A write goes through open, write, fsync and rename in that order, since
 * each step relies on the one before. Errors come back as the strerror text of errno, taken before
 * cleanup can change it.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/Files.h"

namespace platform {

namespace {

// What a path that is no regular file leads to.
const char* KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISFIFO(mode)) return "a pipe";
    if (S_ISSOCK(mode)) return "a socket";
    return "no regular file";
}

// Owns one descriptor and closes it on every way out of a scope. A negative value is a failed open
// with nothing to close; copying is deleted because two owners would close the same number twice.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

}  // namespace

bool ReadRegularFile(const std::string& path, std::size_t most, std::string& text,
                     FileRefusal& why) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return Refused(why, FileRefusal::Failed, std::strerror(errno));
    if (!S_ISREG(status.st_mode))
        return Refused(why, FileRefusal::NotRegular, KindOf(status.st_mode));
    if (static_cast<std::uintmax_t>(status.st_size) > most)
        return Refused(why, FileRefusal::TooLarge);
    // Whatever the path leads to by now (it may have been replaced), opening it does not wait.
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) return Refused(why, FileRefusal::Failed, std::strerror(errno));
    // Asks the open descriptor itself, so this answer holds for the very file that is read below.
    if (::fstat(fd.get(), &status) != 0)
        return Refused(why, FileRefusal::Failed, std::strerror(errno));
    if (!S_ISREG(status.st_mode))
        return Refused(why, FileRefusal::NotRegular, KindOf(status.st_mode));
    // A file may grow meanwhile, or say a size it does not have: one byte beyond the most
    // tells.
    text.clear();
    char chunk[16384];
    while (text.size() <= most) {
        // With `most` 100 the first read asks for 101 bytes. A file of 100 gives 100, then the one
        // byte still asked for gives 0 and the text is complete; a file of 101 ends the loop as
        // too large.
        const ssize_t got = ::read(fd.get(), chunk, std::min(sizeof chunk, most + 1 - text.size()));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return Refused(why, FileRefusal::Failed, std::strerror(errno));
        if (got == 0) return true;
        text.append(chunk, static_cast<std::size_t>(got));
    }
    return Refused(why, FileRefusal::TooLarge);
}

bool RenameOver(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

bool WriteFileWhole(const std::string& path, const std::string& text, std::string& why) {
    const std::string partial = path + ".partial";
    const auto fail = [&](int error) {
        why = std::strerror(error);
        ::unlink(partial.c_str());
        return false;
    };
    {
        // O_TRUNC empties a .partial left by an interrupted run, so no old bytes trail the new
        // text.
        const Descriptor fd(
            ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0644));
        if (fd.get() < 0) {
            why = std::strerror(errno);
            return false;
        }
        // write may take only part of the text; `done` moves on by what was taken. A signal just
        // repeats the call.
        for (std::size_t done = 0; done < text.size();) {
            const ssize_t n = ::write(fd.get(), text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) continue;
            // A write of 0 bytes sets no errno, so it is reported as a full disk instead of
            // looping forever.
            if (n <= 0) return fail(n < 0 ? errno : ENOSPC);
            done += static_cast<std::size_t>(n);
        }
        // The data must be on the disk before the rename, or a power cut could leave the new name
        // on an incomplete file.
        if (::fsync(fd.get()) != 0) return fail(errno);
    }
    if (std::rename(partial.c_str(), path.c_str()) != 0) return fail(errno);
    // The rename lives in the folder: flushed too, or a power cut could undo it.
    const std::size_t slash = path.rfind('/');
    // "a/b" gives "a", "/b" gives "/", and a bare "b" gives ".".
    const std::string folder =
        slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The new file is already in place here, so the outcome of this flush does not change the
    // result.
    if (dir.get() >= 0) ::fsync(dir.get());
    return true;
}

}  // namespace platform
