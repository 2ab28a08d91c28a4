#pragma once

// What a blocked guest thread waits for. Handlers that block build one and
// hand it to Kernel::block, which copies it into the thread.

#include <cstdint>
#include <functional>
#include <optional>

namespace zorvik {

// Wait kinds; wait_kind_name gives the word that every diagnostic uses.
namespace wait_kind {
inline constexpr std::uint32_t none = 0;
inline constexpr std::uint32_t delay = 1;
inline constexpr std::uint32_t sleep = 2;
inline constexpr std::uint32_t sema = 3;
inline constexpr std::uint32_t eventflag = 4;
inline constexpr std::uint32_t mutex = 5;
inline constexpr std::uint32_t vblank = 6;
inline constexpr std::uint32_t thread_end = 7;
inline constexpr std::uint32_t host = 8;
}  // namespace wait_kind

// "none", "delay", "sleep", "sema", "eventflag", "mutex", "vblank",
// "thread-end", "host", or "?".
const char* wait_kind_name(std::uint32_t kind);

struct WaitState {
    std::uint32_t type = wait_kind::none;
    int object = 0;                     // uid of the semaphore, flag, mutex or thread
    std::uint32_t bits = 0;             // count (sema, mutex) or pattern (eventflag)
    std::uint32_t mode = 0;             // event-flag wait mode
    std::uint32_t result_address = 0;   // receives the event-flag pattern on release
    std::uint32_t timeout_address = 0;  // u32 time-out in microseconds; gets the time left
    std::optional<std::uint64_t> deadline;
    // Host waits only: asked at every timer pass, with true once the deadline
    // has passed; an answer ends the wait and becomes v0.
    std::function<std::optional<std::uint32_t>(bool timed_out)> resume;
};

}  // namespace zorvik
