#pragma once

// Writes copies of the settings record on a thread of its own, so that a
// change made in the menu never waits for the disk on the emulation thread.
// A copy handed over replaces one not yet written (only the newest state
// matters); copies are written in the order they were handed over, one at a
// time. For the settings code and its tests.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "profiles/zorvik/settings/settings.h"

namespace zorvik::settings {

class Writer {
public:
    using Write = std::function<void(const Settings&)>;

    explicit Writer(Write write);
    ~Writer();  // finish()
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Hands a copy over and returns at once; the thread starts on first use.
    void request(Settings copy);
    // Returns once every copy handed over before the call is written.
    void wait();
    // Writes what is pending and joins the thread. Later copies are written
    // on the caller's thread before request() returns.
    void finish();

private:
    void run();

    Write write_;
    std::mutex mutex_;
    std::condition_variable wake_;  // the thread: a copy arrived, or finish
    std::condition_variable done_;  // waiters: a copy was written
    std::optional<Settings> pending_;
    std::uint64_t requested_ = 0;  // copies handed over
    std::uint64_t written_ = 0;    // of those, the newest one written (or replaced)
    bool finishing_ = false;
    // Held by whoever writes; taken while holding mutex_, so the writes
    // follow the order of the requests, on the thread or on a caller's.
    std::mutex writing_;
    std::thread thread_;
};

// Called on the writing thread after each write of the live record, with
// the thread's id, whether the write succeeded or not; for tests. Empty: none.
void set_write_hook(std::function<void()> hook);
void run_write_hook();

}  // namespace zorvik::settings
