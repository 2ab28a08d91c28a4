// The stop signals' handler and the helper processes that must end with the
// program. Each case runs in a forked child, since handlers, fork handlers
// and the stop request stay for the life of a process.

#include "platform/stop_signals.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "platform/helper_processes.h"
#include "runtime/stop_request.h"

namespace vosk::platform {
namespace {

// The exit code of `body` run in a child process; 128 + N when signal N
// ended it.
int in_child(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(body());
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::atomic<int> first_seen{0};
void note_first(int signal) noexcept { first_seen.store(signal); }

TEST(StopSignals, FirstSignalIsHandedOnAndASecondEndsAtOnce) {
    struct Case {
        int first;
        int second;
        int code;
    };
    for (const Case c : {Case{SIGTERM, SIGTERM, 143}, Case{SIGINT, SIGINT, 130}, Case{SIGTERM, SIGINT, 130}}) {
        EXPECT_EQ(in_child([c] {
                      handle_stop_signals(note_first);
                      ::raise(c.first);
                      if (first_seen.load() != c.first) return 10;
                      ::raise(c.second);
                      return 11;  // the second signal never returns here
                  }),
                  c.code)
            << c.first << " " << c.second;
    }
}

// How the helper's SIGTERM is disposed of: 1 this program's handler, 0 the
// default.
int helper_takes_sigterm_itself() {
    struct sigaction action {};
    ::sigaction(SIGTERM, nullptr, &action);
    return action.sa_handler == SIG_DFL ? 0 : 1;
}

TEST(HelperProcesses, ForkedUnderAWatchTheyTakeTheDefaultSignalActions) {
    EXPECT_EQ(in_child([] {
                  handle_stop_signals(note_first);
                  const int outside = in_child(helper_takes_sigterm_itself);
                  const HelperProcessWatch watch;
                  const int inside = in_child(helper_takes_sigterm_itself);
                  return outside * 10 + inside;
              }),
              10);
}

// A helper that waits for good, forked under a watch in a child that then
// runs `then` and exits with its result; the helper becomes this test's
// once that child ends. Gives the helper and the child's exit code.
struct HelperRun {
    pid_t helper = -1;
    int child_code = -1;
};

HelperRun helper_of_child(const std::function<int(pid_t helper)>& then) {
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    int pids[2];
    if (::pipe(pids) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        handle_stop_signals(kestle::request_stop_by_signal);
        const HelperProcessWatch watch;
        const pid_t helper = ::fork();
        if (helper == 0) {
            for (;;) ::pause();
        }
        (void)!::write(pids[1], &helper, sizeof helper);
        ::_exit(then(helper));
    }
    HelperRun run;
    if (::read(pids[0], &run.helper, sizeof run.helper) != sizeof run.helper) run.helper = -1;
    ::close(pids[0]);
    ::close(pids[1]);
    int status = 0;
    ::waitpid(child, &status, 0);
    run.child_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

// What ended the helper (a signal, or 1000 + its exit code), waited for as
// its adopting parent; -1 when it is still there after ten seconds.
int helper_end(pid_t helper) {
    for (int i = 0; i < 1000; ++i) {
        int status = 0;
        const pid_t ended = ::waitpid(helper, &status, WNOHANG);
        if (ended < 0) return -1;
        if (ended == helper) return WIFSIGNALED(status) ? WTERMSIG(status) : 1000 + WEXITSTATUS(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

// Long enough for the watch to find a new helper.
void let_the_watch_look() { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }

TEST(HelperProcesses, EndWithTheProgramWhateverEndsIt) {
    // The program simply ends: the helper is killed, or sees at its start
    // that its parent has gone already and exits with 1.
    HelperRun run = helper_of_child([](pid_t) { return 0; });
    EXPECT_EQ(run.child_code, 0);
    const int end = helper_end(run.helper);
    EXPECT_TRUE(end == SIGKILL || end == 1001) << end;

    // A stop is asked: the helper is killed while the program goes on, which
    // sees how it ended without reaping it.
    run = helper_of_child([](pid_t helper) {
        let_the_watch_look();
        ::raise(SIGTERM);
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(helper), &info, WEXITED | WNOWAIT) != 0) return 1;
        return info.si_code == CLD_KILLED ? info.si_status : 2;
    });
    EXPECT_EQ(run.child_code, SIGKILL);
    EXPECT_EQ(helper_end(run.helper), SIGKILL);

    // A second signal ends the program at once, and the helper with it.
    run = helper_of_child([](pid_t) {
        let_the_watch_look();
        ::raise(SIGTERM);
        ::raise(SIGTERM);
        return 0;
    });
    EXPECT_EQ(run.child_code, 143);
    EXPECT_EQ(helper_end(run.helper), SIGKILL);
}

}  // namespace
}  // namespace vosk::platform
