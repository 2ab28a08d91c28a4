#pragma once

// Runs a body in a forked child in which no new thread can start: the
// default stack is made larger than any stack earlier threads left cached,
// and the address space is capped just above what the child holds, so the
// stack cannot be mapped and thread creation fails with EAGAIN. For tests
// of what code does when its worker thread cannot start. Not under the
// address or thread sanitizer, whose shadow memory needs the address space
// the cap takes away.

#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>

#include "tests/support/sanitizers.h"

namespace vosk::testing {

#if defined(__SANITIZE_THREAD__)
inline constexpr bool new_threads_can_be_stopped = false;
#else
inline constexpr bool new_threads_can_be_stopped = !under_address_sanitizer;
#endif

// Bytes of address space the process holds now.
inline std::uint64_t address_space_in_use() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
    }
    return 0;
}

// The body's exit code, 100 when it threw, 101 when the child could not be
// set up, -1 when it did not exit normally.
inline int run_without_new_threads(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        pthread_attr_t attr;
        if (::pthread_attr_init(&attr) != 0 || ::pthread_attr_setstacksize(&attr, std::size_t{256} << 20) != 0 ||
            ::pthread_setattr_default_np(&attr) != 0) {
            ::_exit(101);
        }
        const std::uint64_t in_use = address_space_in_use();
        const rlimit limit{in_use + (1u << 20), RLIM_INFINITY};
        if (in_use == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(101);
        int code = 0;
        try {
            code = body();
        } catch (...) {
            code = 100;
        }
        ::_exit(code);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace vosk::testing
