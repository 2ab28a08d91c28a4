/*
 * Converts a host instant to local calendar fields and moves such fields to and from a 16-byte
 * guest record. The record is six 16-bit values followed by 32-bit microseconds at offset 12, so
 * the writer and the reader must keep the same offsets.
 */
#include "profiles/zorvik/hle/kernel/guest_date_time.h"

#include <ctime>

#include "runtime/guest_memory.h"

namespace zorvik {

GuestDateTime local_date_time(std::chrono::system_clock::time_point instant) {
    using namespace std::chrono;
    const auto since_epoch = instant.time_since_epoch();
    auto whole = duration_cast<seconds>(since_epoch);
    if (whole > since_epoch) {
        whole -= seconds(1);  // before 1970 the cast rounds toward zero
    }
    const std::time_t t = static_cast<std::time_t>(whole.count());
    std::tm local{};
    // On failure the caller gets a value-initialised GuestDateTime, not an error.
    if (localtime_r(&t, &local) == nullptr) {
        return {};
    }
    GuestDateTime out;
    // tm_year counts from 1900 and tm_mon from 0, so 125 and 0 become 2025 and 1.
    out.year = static_cast<std::uint16_t>(local.tm_year + 1900);
    out.month = static_cast<std::uint16_t>(local.tm_mon + 1);
    out.day = static_cast<std::uint16_t>(local.tm_mday);
    out.hour = static_cast<std::uint16_t>(local.tm_hour);
    out.minute = static_cast<std::uint16_t>(local.tm_min);
    // A leap second is shown as the last ordinary one.
    out.second = static_cast<std::uint16_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
    // whole is never later than the instant, so this is 0 to 999999: a quarter second before 1970
    // gives whole -1 and 750000.
    out.microseconds = static_cast<std::uint32_t>(duration_cast<microseconds>(since_epoch - whole).count());
    return out;
}

void write_guest_date_time(kestle::GuestMemory& memory, std::uint32_t address, const GuestDateTime& value) {
    memory.store16(address + 0, value.year);
    memory.store16(address + 2, value.month);
    memory.store16(address + 4, value.day);
    memory.store16(address + 6, value.hour);
    memory.store16(address + 8, value.minute);
    memory.store16(address + 10, value.second);
    memory.store32(address + 12, value.microseconds);
}

// Fields come back exactly as stored, with no range check: a month of 13 stays 13.
GuestDateTime read_guest_date_time(const kestle::GuestMemory& memory, std::uint32_t address) {
    GuestDateTime v;
    v.year = memory.load16(address + 0);
    v.month = memory.load16(address + 2);
    v.day = memory.load16(address + 4);
    v.hour = memory.load16(address + 6);
    v.minute = memory.load16(address + 8);
    v.second = memory.load16(address + 10);
    v.microseconds = memory.load32(address + 12);
    return v;
}

}  // namespace zorvik
