#pragma once

// Runs the real Vosk executable (or a copy of it) as a child process with a
// chosen environment and working folder, and collects what it printed on
// each stream and its exit code.

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <signal.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace zorvik::startup::testing {

struct ProgramResult {
    int exit_code = -1;  // -1 when the child did not exit normally
    std::string out;
    std::string err;
    // When the child's exit was seen, and how long its main thread had
    // waited for a processor by then (-1 when the system does not say).
    std::chrono::steady_clock::time_point ended{};
    std::int64_t run_delay_ns = -1;
};

// How long the process's main thread has waited for a processor, in
// nanoseconds: the share of its time that the machine's load took. -1 when
// the system does not say. Also readable while the process is a zombie.
inline std::int64_t run_delay_ns(pid_t pid) {
    std::ifstream stats("/proc/" + std::to_string(pid) + "/schedstat");
    std::int64_t running = 0;
    std::int64_t waiting = -1;
    if (!(stats >> running >> waiting)) return -1;
    return waiting;
}

struct ProgramRun {
    std::vector<std::string> argv;  // argv[0] is the program run
    // Changes to the test's environment; nullopt removes a variable.
    std::map<std::string, std::optional<std::string>> environment;
    std::filesystem::path working_folder;  // empty: the test's own
    bool close_stdout = false;             // start without a standard output
    // Called after each piece of output with what the child printed so far
    // (to signal it at a given line, say).
    std::function<void(pid_t child, const std::string& out, const std::string& err)> watch;
    // Also call `watch` every 50 ms while nothing is printed (to wait for a
    // state that prints nothing).
    bool watch_when_quiet = false;
    // A child still running after this long is killed (exit_code stays -1).
    std::chrono::seconds time_limit{300};
};

inline void drain(int fd, std::string& into, bool& open) {
    char buffer[4096];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) {
        open = false;
        return;
    }
    into.append(buffer, static_cast<std::size_t>(got));
}

inline ProgramResult run_program(const ProgramRun& run) {
    // No display: the program must take its console paths, never a dialog.
    // SDL's silent sound driver: a sound server's client would leave its
    // runtime folder in the temporary folder.
    std::map<std::string, std::optional<std::string>> environment = {
        {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"SDL_AUDIO_DRIVER", "dummy"}};
    for (const auto& [name, value] : run.environment) environment[name] = value;
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        if (environment.count(text.substr(0, text.find('='))) == 0) variables.push_back(text);
    }
    for (const auto& [name, value] : environment) {
        if (value) variables.push_back(name + "=" + *value);
    }
    std::vector<char*> child_argv;
    for (const std::string& argument : run.argv) child_argv.push_back(const_cast<char*>(argument.c_str()));
    child_argv.push_back(nullptr);
    std::vector<char*> child_env;
    for (const std::string& variable : variables) child_env.push_back(const_cast<char*>(variable.c_str()));
    child_env.push_back(nullptr);

    int out_pipe[2];
    int err_pipe[2];
    if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        if (!run.working_folder.empty() && ::chdir(run.working_folder.c_str()) != 0) ::_exit(126);
        if (run.close_stdout) {
            ::close(STDOUT_FILENO);
        } else {
            ::dup2(out_pipe[1], STDOUT_FILENO);
        }
        ::dup2(err_pipe[1], STDERR_FILENO);
        ::execve(child_argv[0], child_argv.data(), child_env.data());
        ::_exit(127);
    }
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    ProgramResult result;
    bool out_open = true;
    bool err_open = true;
    const auto deadline = std::chrono::steady_clock::now() + run.time_limit;
    while (out_open || err_open) {
        pollfd fds[2] = {{out_open ? out_pipe[0] : -1, POLLIN, 0}, {err_open ? err_pipe[0] : -1, POLLIN, 0}};
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            break;
        }
        const int ready = ::poll(fds, 2, run.watch_when_quiet ? 50 : 1000);
        if (ready < 0) break;
        if (fds[0].revents != 0) drain(out_pipe[0], result.out, out_open);
        if (fds[1].revents != 0) drain(err_pipe[0], result.err, err_open);
        if ((ready > 0 || run.watch_when_quiet) && run.watch) run.watch(pid, result.out, result.err);
    }
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    // Seen exited but not yet reaped, so its figures can still be read.
    siginfo_t info{};
    ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
    result.ended = std::chrono::steady_clock::now();
    result.run_delay_ns = run_delay_ns(pid);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    return result;
}

}  // namespace zorvik::startup::testing
