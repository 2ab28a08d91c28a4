#include "platform/helper_processes.h"

#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "runtime/stop_request.h"

namespace vosk::platform {
namespace {

// Read by the fork handlers and the signal handler: lock-free atomics only.
std::atomic<int> live_watches{0};
std::atomic<pid_t> forking_parent{0};
std::array<std::atomic<pid_t>, 16> helpers{};
static_assert(std::atomic<pid_t>::is_always_lock_free);

// How often a watch looks for new children and for a stop.
constexpr std::chrono::milliseconds watch_period{20};

void before_fork() { forking_parent.store(::getpid(), std::memory_order_relaxed); }

// In the forked child: only async-signal-safe calls.
void in_forked_child() {
    for (std::atomic<pid_t>& helper : helpers) helper.store(0, std::memory_order_relaxed);
    if (live_watches.load(std::memory_order_relaxed) == 0) return;
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have ended before the line above took effect.
    if (::getppid() != forking_parent.load(std::memory_order_relaxed)) ::_exit(1);
}

void remember_helper(pid_t pid) {
    for (std::atomic<pid_t>& helper : helpers) {
        if (helper.load(std::memory_order_relaxed) == pid) return;
    }
    for (std::atomic<pid_t>& helper : helpers) {
        pid_t none = 0;
        if (helper.compare_exchange_strong(none, pid, std::memory_order_relaxed)) return;
    }
}

void forget_helper(pid_t pid) {
    for (std::atomic<pid_t>& helper : helpers) {
        pid_t same = pid;
        helper.compare_exchange_strong(same, 0, std::memory_order_relaxed);
    }
}

}  // namespace

std::vector<pid_t> child_processes(pid_t parent) {
    std::vector<pid_t> children;
    const std::string tasks = "/proc/" + (parent == 0 ? std::string("self") : std::to_string(parent)) + "/task";
    // Threads come and go meanwhile: no failure may throw (the watch's thread
    // reads this).
    std::error_code error;
    for (std::filesystem::directory_iterator task(tasks, error), end; !error && task != end; task.increment(error)) {
        std::ifstream list(task->path() / "children");
        for (pid_t pid = 0; list >> pid;) children.push_back(pid);
    }
    return children;
}

void kill_helper_processes() noexcept {
    for (std::atomic<pid_t>& helper : helpers) {
        if (const pid_t pid = helper.load(std::memory_order_relaxed); pid > 0) ::kill(pid, SIGKILL);
    }
}

HelperProcessWatch::HelperProcessWatch() : earlier_(child_processes()) {
    static std::once_flag registered;
    std::call_once(registered, [] { ::pthread_atfork(before_fork, nullptr, in_forked_child); });
    live_watches.fetch_add(1, std::memory_order_relaxed);
    watcher_ = std::thread([this] { watch(); });
}

HelperProcessWatch::~HelperProcessWatch() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
    }
    wake_.notify_all();
    watcher_.join();
    // On the way out of a stopped program nothing it started may stay.
    if (kestle::requested_stop_signal() != 0) kill_helper_processes();
    for (const pid_t pid : found_) forget_helper(pid);
    live_watches.fetch_sub(1, std::memory_order_relaxed);
}

void HelperProcessWatch::watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!done_) {
        const std::vector<pid_t> now = child_processes();
        const auto among = [](const std::vector<pid_t>& pids, pid_t pid) {
            return std::find(pids.begin(), pids.end(), pid) != pids.end();
        };
        // A child that was reaped is forgotten before its number can be reused.
        std::erase_if(found_, [&](pid_t pid) {
            if (among(now, pid)) return false;
            forget_helper(pid);
            return true;
        });
        for (const pid_t pid : now) {
            if (among(earlier_, pid) || among(found_, pid)) continue;
            found_.push_back(pid);
            remember_helper(pid);
        }
        if (kestle::requested_stop_signal() != 0) kill_helper_processes();
        wake_.wait_for(lock, watch_period, [this] { return done_; });
    }
}

}  // namespace vosk::platform
