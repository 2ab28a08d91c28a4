#include "runtime/stop_request.h"

#include <atomic>

namespace kestle {
namespace {

// Written from a signal handler: a lock-free atomic is all it may touch.
std::atomic<int> stop_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace

void request_stop_by_signal(int signal) noexcept {
    int none = 0;
    stop_signal.compare_exchange_strong(none, signal, std::memory_order_relaxed);
}

int requested_stop_signal() noexcept { return stop_signal.load(std::memory_order_relaxed); }

std::string stop_by_signal_reason(int signal) { return "stopped by signal " + std::to_string(signal); }

}  // namespace kestle
