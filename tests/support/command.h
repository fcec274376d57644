// The tavix command run as a user runs it, its standard output and standard error kept apart.
#pragma once
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

namespace tavix::test {

struct CommandResult {
    int status;
    std::string out;
    std::string err;
};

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

}  // namespace tavix::test
