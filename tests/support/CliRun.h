// The companion's command line run in this process.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "cli/Cli.h"

namespace testsupport {

// Runs the command line (without the program name); its exit status, with what it printed
// in out and err (emptied first).
inline int RunCli(const std::vector<std::string>& args, std::ostringstream& out,
                  std::ostringstream& err) {
    std::vector<const char*> argv = {"ht527x-cli"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    out.str("");
    err.str("");
    return cli::Run(static_cast<int>(argv.size()), argv.data(), out, err);
}

}  // namespace testsupport
