#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace zorvik::install::testing {

struct ChildResult {
    int exit_code = -1;  // -1 when the child did not exit normally
    std::string output;  // its standard output
};

// Runs a program with exactly these arguments (no shell in between) and the
// test's environment changed by `environment` (nullopt removes a variable);
// standard error goes to the test's own.
inline ChildResult run_child(const std::vector<std::string>& argv,
                             const std::map<std::string, std::optional<std::string>>& environment = {}) {
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        if (environment.count(text.substr(0, text.find('='))) == 0) variables.push_back(text);
    }
    for (const auto& [name, value] : environment) {
        if (value) variables.push_back(name + "=" + *value);
    }
    std::vector<char*> child_argv;
    for (const std::string& argument : argv) child_argv.push_back(const_cast<char*>(argument.c_str()));
    child_argv.push_back(nullptr);
    std::vector<char*> child_env;
    for (const std::string& variable : variables) child_env.push_back(const_cast<char*>(variable.c_str()));
    child_env.push_back(nullptr);

    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::dup2(pipe_fds[1], 1);
        ::execve(child_argv[0], child_argv.data(), child_env.data());
        ::_exit(127);
    }
    ::close(pipe_fds[1]);
    ChildResult result;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(pipe_fds[0], buffer, sizeof buffer);
        if (got <= 0) break;
        result.output.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    return result;
}

}  // namespace zorvik::install::testing
