#pragma once

// The guest's 16-byte date-time record, written by the file stat and clock
// services: u16 year, month, day, hour, minute, second, then u32
// microseconds, little-endian.

#include <chrono>
#include <cstdint>

namespace kestle {
class GuestMemory;
}

namespace zorvik {

struct GuestDateTime {
    std::uint16_t year = 0;    // full year, such as 2026
    std::uint16_t month = 0;   // 1 to 12
    std::uint16_t day = 0;     // 1 to 31
    std::uint16_t hour = 0;
    std::uint16_t minute = 0;
    std::uint16_t second = 0;
    std::uint32_t microseconds = 0;

    friend bool operator==(const GuestDateTime&, const GuestDateTime&) = default;
};

inline constexpr std::uint32_t guest_date_time_size = 16;

// The host's local time at the instant, with its microseconds.
GuestDateTime local_date_time(std::chrono::system_clock::time_point instant);

void write_guest_date_time(kestle::GuestMemory& memory, std::uint32_t address, const GuestDateTime& value);
GuestDateTime read_guest_date_time(const kestle::GuestMemory& memory, std::uint32_t address);

}  // namespace zorvik
