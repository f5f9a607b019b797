#include "platform/Shell.h"

#include <errno.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {

namespace {

ProcessStarter& Starter() {
    static ProcessStarter starter = StartDetached;
    return starter;
}

}  // namespace

void OpenWebAddress(const std::string& address) {
    ProcessStarter starter = Starter();
    starter(kWebOpener, {address});
}

ProcessStarter SetProcessStarter(ProcessStarter starter) {
    ProcessStarter previous = Starter();
    Starter() = starter ? std::move(starter) : ProcessStarter(StartDetached);
    return previous;
}

void StartDetached(const std::string& program, const std::vector<std::string>& args) {
    // Everything the children need is built before fork: after it only exec and _exit run.
    std::vector<std::string> strings;
    strings.reserve(args.size() + 1);
    strings.push_back(program);
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : strings) argv.push_back(s.data());
    argv.push_back(nullptr);

    const pid_t child = fork();
    if (child < 0) return;
    if (child == 0) {
        // The grandchild runs the program; the child ends at once, so the program is
        // adopted by init and never becomes our zombie.
        setsid();
        const pid_t grandchild = fork();
        if (grandchild == 0) {
            execvp(argv[0], argv.data());
            _exit(127);
        }
        _exit(0);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace platform
