// Runs a shell command with its output and error streams caught, for tests of the tavix command.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace tavix::test {

// status remains -1 when no temporary directory could be made, or when the shell did not exit
// normally.
struct CommandResult {
    int status = -1;
    std::string out;
    std::string err;
};

// A file that cannot be opened gives an empty string, the same as an empty file.
inline std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The redirections are added at the end of the text, so pass one simple command: in "a; b" they
// would apply to b alone.
inline CommandResult run_command(const std::string& command) {
    char dir[] = "/tmp/tavix-cmd-XXXXXX";
    CommandResult r;
    if (!mkdtemp(dir)) return r;
    const std::string out = std::string(dir) + "/out", err = std::string(dir) + "/err";
    const int raw = std::system((command + " >" + out + " 2>" + err).c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = read_file(out);
    r.err = read_file(err);
    std::remove(out.c_str());
    std::remove(err.c_str());
    // rmdir removes only an empty directory, hence the two files go first.
    rmdir(dir);
    return r;
}

inline bool have_program(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace tavix::test
