// Programs run from the tests: the tavix command as a user runs it (its standard output and
// standard error kept apart), shell commands, and child processes started with their files.
#pragma once
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace tavix::test {

struct CommandResult {
    int status = -1;
    std::string out;
    std::string err;
};

inline std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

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
    rmdir(dir);
    return r;
}

inline bool have_program(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

inline CommandResult run_shell(const std::string& command) {
    const auto dir = std::filesystem::temp_directory_path();
    const std::string err_path = (dir / ("tavix_cmd_err_" + std::to_string(::getpid()))).string();
    const std::string cmd = "{ " + command + "; } 2>" + err_path;
    CommandResult r{};
    FILE* p = popen(cmd.c_str(), "r");
    std::array<char, 4096> buf{};
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    const int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (FILE* f = fopen(err_path.c_str(), "r")) {
        while ((n = fread(buf.data(), 1, buf.size(), f)) > 0) r.err.append(buf.data(), n);
        fclose(f);
    }
    std::remove(err_path.c_str());
    return r;
}

inline CommandResult run_tavix(const std::string& args) {
    return run_shell(std::string(TAVIX_BINARY) + " " + args);
}

// A fresh directory of its own under the temporary directory, removed with what it holds.
struct TempDir {
    std::filesystem::path path;
    explicit TempDir(const std::string& name)
        : path(std::filesystem::temp_directory_path() /
               ("tavix_" + std::to_string(::getpid()) + "_" + name)) {
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string file(const std::string& name) const { return (path / name).string(); }
};

// How spawn_program starts a program: where its standard output and error go, which signals it
// ignores (the others a test sends are at their defaults, and none is blocked), and the
// environment variables set for it.
struct SpawnOptions {
    std::string out = "/dev/null";
    std::string err = "/dev/null";
    std::vector<int> ignored;
    std::vector<std::pair<std::string, std::string>> env;
};

// Starts `args` (args[0] is looked up on PATH when it has no slash) as a child process; returns
// its pid. It exits with 127 when its files cannot be opened or the program cannot be run.
inline pid_t spawn_program(const std::vector<std::string>& args, const SpawnOptions& o = {}) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) signal(s, SIG_DFL);
        for (int s : o.ignored) signal(s, SIG_IGN);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (const auto& [name, value] : o.env) setenv(name.c_str(), value.c_str(), 1);
        const int out = open(o.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(o.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0) _exit(127);
        dup2(out, 1);
        dup2(err, 2);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

}  // namespace tavix::test
