#include "platform/stop_signals.h"

#include <unistd.h>

#include <atomic>
#include <csignal>

#include "platform/helper_processes.h"

namespace vosk::platform {
namespace {

std::atomic<StopSignalHandler> first_handler{nullptr};
std::atomic<bool> stopping{false};

extern "C" void on_stop_signal(int signal) {
    // A dialog shown from a child process would hold the program until it
    // closed, and must not outlive it.
    kill_helper_processes();
    if (stopping.exchange(true)) ::_exit(128 + signal);
    if (const StopSignalHandler handler = first_handler.load()) handler(signal);
}

}  // namespace

void handle_stop_signals(StopSignalHandler first) {
    first_handler.store(first);
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    // System calls the signal lands in go on: the stop is taken at the next
    // dispatch, not by failing whatever the program was doing.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

}  // namespace vosk::platform
