#pragma once

// Running a piece of work in a child process that dies by SIGKILL part-way,
// to test that what it leaves on disk is whole after the next start; and
// the peak memory a piece of work adds.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>

#include "platform/atomic_file.h"

namespace vosk::testing {

enum class ChildEnd { finished, killed, failed };

inline ChildEnd wait_for_child(pid_t child) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return ChildEnd::failed;
    }
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return ChildEnd::killed;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ChildEnd::finished : ChildEnd::failed;
}

// The child kills itself just before its step number `step` (from 1) of
// file work (every step of the atomic_file seam: open, write, sync, close,
// rename, remove). `finished` means the work had fewer steps.
inline ChildEnd run_killed_at_step(int step, const std::function<void()>& work) {
    const pid_t child = ::fork();
    if (child == 0) {
        auto count = std::make_shared<std::atomic<int>>(0);
        vosk::platform::set_atomic_write_fault([count, step](std::string_view, const std::filesystem::path&) {
            if (++*count == step) ::raise(SIGKILL);
            return true;
        });
        work();
        ::_exit(0);
    }
    return wait_for_child(child);
}

// The parent kills the child after `delay`, wherever its work stands.
inline ChildEnd run_killed_after(std::chrono::microseconds delay, const std::function<void()>& work) {
    const pid_t child = ::fork();
    if (child == 0) {
        work();
        ::_exit(0);
    }
    std::this_thread::sleep_for(delay);
    ::kill(child, SIGKILL);
    return wait_for_child(child);
}

// `prepare`, then `work` killed before its step 1, 2, ... in turn; `after`
// (the next start) sees each end, until a run finishes. Returns the number
// of the step past the last one.
inline int kill_at_every_step(const std::function<void()>& prepare, const std::function<void()>& work,
                              const std::function<void(ChildEnd end, int step)>& after) {
    for (int step = 1;; ++step) {
        prepare();
        const ChildEnd end = run_killed_at_step(step, work);
        after(end, step);
        if (end != ChildEnd::killed) return step;
    }
}

// The same at `trials` instants up to `most` after the start, drawn from a
// fixed seed.
inline void kill_at_random_instants(int trials, std::chrono::microseconds most, const std::function<void()>& prepare,
                                    const std::function<void()>& work,
                                    const std::function<void(ChildEnd end, int trial)>& after) {
    std::mt19937 random(97);
    std::uniform_int_distribution<long> delay(0, most.count());
    for (int trial = 0; trial < trials; ++trial) {
        prepare();
        after(run_killed_after(std::chrono::microseconds(delay(random)), work), trial);
    }
}

// Every step of the atomic_file seam fails, in turn: `work` runs once with
// step `step` failing and returns; true while there was such a step.
inline bool run_failing_at_step(int step, const std::function<void()>& work) {
    auto count = std::make_shared<std::atomic<int>>(0);
    vosk::platform::set_atomic_write_fault([count, step](std::string_view, const std::filesystem::path&) {
        return ++*count != step;
    });
    work();
    vosk::platform::set_atomic_write_fault(nullptr);
    return *count >= step;
}

inline long status_kib(const std::string& key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
    }
    return -1;
}

// How much the peak resident memory grows while `work` runs, in KiB; the
// peak is reset first where the system allows it.
inline long peak_growth_kib(const std::function<void()>& work) {
    {
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5";
    }
    const long before = status_kib("VmRSS");
    work();
    return status_kib("VmHWM") - before;
}

}  // namespace vosk::testing
