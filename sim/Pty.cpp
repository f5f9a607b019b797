#include "sim/Pty.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace sim {

namespace {

// What to say after any trouble with the link path of the option that named it.
std::string PassInstead(const std::string& option) {
    return "; pass " + option + " PATH in a folder you can write" +
           (option == "--link" ? ", or --no-link" : "");
}

}  // namespace

Pty::~Pty() {
    if (!linkPath_.empty()) {
        // Only our own link: another host may have taken the path over meanwhile.
        char target[4096];
        const ssize_t n = readlink(linkPath_.c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == devicePath_)
            unlink(linkPath_.c_str());
    }
    // Removed while still held, so that no second host ever locks a name that is going away.
    if (lock_ >= 0) {
        unlink(lockPath_.c_str());
        close(lock_);
    }
    if (master_ >= 0) close(master_);
}

bool Pty::Lock(const std::string& linkPath, std::string& error) {
    const std::string lockPath = linkPath + ".lock";
    // A host that is just ending removes its lock file; what is locked must still be the file
    // of that name, else try again with the new one.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) {
            error = "cannot make the lock file " + lockPath + ": " + std::strerror(errno) +
                    PassInstead(option_);
            return false;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            char pid[16] = {};
            const ssize_t n = read(fd, pid, sizeof pid - 1);
            close(fd);
            error = linkPath + " is served by a running ht527x-sim" +
                    (n > 0 ? " (pid " + std::string(pid, static_cast<std::size_t>(n)) + ")" : "") +
                    "; stop it, or pass another " + option_ + " PATH" +
                    (option_ == "--link" ? ", or --no-link" : "");
            return false;
        }
        struct stat held {
        }, named{};
        if (fstat(fd, &held) == 0 && stat(lockPath.c_str(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            const std::string pid = std::to_string(getpid());
            if (ftruncate(fd, 0) != 0 || write(fd, pid.data(), pid.size()) < 0) {
                // The pid is only for the message of a second host; the lock is what counts.
            }
            lock_ = fd;
            lockPath_ = lockPath;
            return true;
        }
        close(fd);
    }
    error = "cannot lock " + lockPath + PassInstead(option_);
    return false;
}

bool Pty::Open(const std::string& linkPath, std::string& error) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
        error = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
        return false;
    }
    char name[256];
    if (ptsname_r(master_, name, sizeof name) != 0) {
        error = std::string("cannot name the pseudo-terminal: ") + std::strerror(errno);
        return false;
    }
    devicePath_ = name;
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    if (linkPath.empty()) return true;
    if (!Lock(linkPath, error)) return false;

    struct stat st {};
    if (lstat(linkPath.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            error = linkPath + " exists and is no symlink; not replacing it" + PassInstead(option_);
            return false;
        }
        // Left by a host that ended without removing it: nobody holds its lock.
        unlink(linkPath.c_str());
    }
    if (symlink(devicePath_.c_str(), linkPath.c_str()) != 0) {
        error = "cannot make the symlink " + linkPath + ": " + std::strerror(errno) + PassInstead(option_);
        return false;
    }
    linkPath_ = linkPath;
    return true;
}

bool Pty::MakeRaw() {
    termios t{};
    if (tcgetattr(master_, &t) != 0) return false;
    cfmakeraw(&t);
    return tcsetattr(master_, TCSANOW, &t) == 0;
}

}  // namespace sim
