#pragma once

// Processes that libraries start on the program's behalf while it waits for
// them: SDL shows an X11 message box from a forked copy of this process and
// a file dialog from a spawned program. They must end with the program, not
// stay on screen after it.

#include <sys/types.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace vosk::platform {

// While one lives: a process forked from this one takes the default action
// for SIGINT and SIGTERM (not this program's handler, which it would inherit
// and which only sets a flag) and is killed when this process ends
// (PR_SET_PDEATHSIG); and every child started meanwhile is killed as soon as
// a stop signal is asked, or when the program ends at a second one.
class HelperProcessWatch {
public:
    HelperProcessWatch();
    ~HelperProcessWatch();
    HelperProcessWatch(const HelperProcessWatch&) = delete;
    HelperProcessWatch& operator=(const HelperProcessWatch&) = delete;

private:
    void watch();

    std::vector<pid_t> earlier_;  // children from before: not this watch's
    std::vector<pid_t> found_;    // children started since, still there
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread watcher_;
};

// Kills the children the live watches found. Safe in a signal handler.
void kill_helper_processes() noexcept;

// The processes whose parent is `parent` (this process when 0).
std::vector<pid_t> child_processes(pid_t parent = 0);

}  // namespace vosk::platform
