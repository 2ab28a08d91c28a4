#pragma once

// Network namespaces for tests that announce or broadcast: the test body
// runs in a forked child inside a namespace of its own, so nothing it sends
// leaves the machine. A pair of namespaces joined by a veth link stands for
// two hosts on one local network (10.77.0.1/24 and 10.77.0.2/24).

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace vosk::testing {

// In a child: prints the failed condition and ends the body with 1.
#define VOSK_CHILD_CHECK(condition)                                                     \
    do {                                                                                \
        if (!(condition)) {                                                             \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            return 1;                                                                   \
        }                                                                               \
    } while (0)

// Waits up to `limit` for the condition, looking every 20 ms.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::milliseconds(8000)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

inline bool write_text(const std::string& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    return static_cast<bool>(out.flush());
}

// Enters a new network namespace: directly as root, else inside a new user
// namespace that maps the caller to root.
inline bool enter_network_namespace() {
    if (::unshare(CLONE_NEWNET) == 0) return true;
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return false;
    write_text("/proc/self/setgroups", "deny");
    return write_text("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
           write_text("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
}

inline bool run_command(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// Whether this machine lets a test make a namespace with a veth link; the
// reason when not.
inline std::string network_namespace_unavailable() {
    const pid_t child = ::fork();
    if (child == 0) {
        if (!enter_network_namespace()) ::_exit(2);
        ::_exit(run_command("ip link set lo up && ip link add vt0 type veth peer name vt1") ? 0 : 3);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
    if (WIFEXITED(status) && WEXITSTATUS(status) == 2) return "network namespaces cannot be made here";
    return "the ip tool cannot make a veth link in a namespace";
}

// One end of the signalling between the two hosts of a pair.
struct PeerLink {
    int read_fd = -1;
    int write_fd = -1;
    void signal(char c) const { (void)!::write(write_fd, &c, 1); }
    // The next signal, or 0 after the time limit or when the peer has gone.
    char wait(std::chrono::milliseconds limit = std::chrono::milliseconds(15000)) const {
        pollfd entry{read_fd, POLLIN, 0};
        if (::poll(&entry, 1, static_cast<int>(limit.count())) <= 0) return 0;
        char c = 0;
        return ::read(read_fd, &c, 1) == 1 ? c : 0;
    }
};

inline int exit_code_of(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

// The body in a forked child inside a fresh namespace with loopback up;
// its exit code (99 when the namespace could not be made).
inline int run_in_network_namespace(const std::function<int()>& body) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        if (!enter_network_namespace() || !run_command("ip link set lo up")) ::_exit(99);
        std::fflush(nullptr);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return exit_code_of(status);
}

// Host A (10.77.0.1) and host B (10.77.0.2) over a veth pair, each body in
// its own process; 0 when both bodies return 0, else the first failure.
inline int run_in_namespace_pair(const std::function<int(const PeerLink&)>& host_a,
                                 const std::function<int(const PeerLink&)>& host_b) {
    return run_in_network_namespace([&]() -> int {
        if (!run_command("ip link add va type veth peer name vb && ip addr add 10.77.0.1/24 dev va")) return 98;
        int a_to_b[2];
        int b_to_a[2];
        if (::pipe(a_to_b) != 0 || ::pipe(b_to_a) != 0) return 98;
        std::fflush(nullptr);
        const pid_t b = ::fork();
        if (b == 0) {
            const PeerLink link{a_to_b[0], b_to_a[1]};
            if (::unshare(CLONE_NEWNET) != 0) ::_exit(97);
            link.signal('n');
            if (link.wait() != 'm') ::_exit(97);
            if (!run_command("ip link set lo up && ip addr add 10.77.0.2/24 dev vb && ip link set vb up")) ::_exit(97);
            link.signal('u');
            std::fflush(nullptr);
            ::_exit(host_b(link));
        }
        const PeerLink link{b_to_a[0], a_to_b[1]};
        int result = 0;
        if (link.wait() != 'n' || !run_command("ip link set vb netns " + std::to_string(b) + " && ip link set va up")) {
            result = 98;
        } else {
            link.signal('m');
            if (link.wait() != 'u') result = 98;
            // Both ends carry traffic once the link reports running.
            for (int i = 0; result == 0 && i < 100 && !run_command("ip link show va | grep -q LOWER_UP"); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            if (result == 0) result = host_a(link);
        }
        if (result != 0) ::kill(b, SIGKILL);
        int status = 0;
        ::waitpid(b, &status, 0);
        return result != 0 ? result : exit_code_of(status);
    });
}

}  // namespace vosk::testing
