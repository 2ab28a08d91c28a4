#pragma once

// Shared by the thread manager's own source files only.

#include <cstdint>

#include "runtime/cpu_context.h"

namespace kestle {
class Runtime;
}

namespace zorvik::threadman_detail {

// PSP error codes of the synchronisation objects.
inline constexpr std::uint32_t error_illegal_wait_mode = 0x80020195;
inline constexpr std::uint32_t error_no_such_semaphore = 0x80020199;
inline constexpr std::uint32_t error_no_such_event_flag = 0x8002019A;
inline constexpr std::uint32_t error_no_such_fixed_pool = 0x8002019D;
inline constexpr std::uint32_t error_no_such_callback = 0x800201A1;
inline constexpr std::uint32_t error_semaphore_zero = 0x800201AD;
inline constexpr std::uint32_t error_semaphore_overflow = 0x800201AE;
inline constexpr std::uint32_t error_event_flag_poll_failed = 0x800201AF;
inline constexpr std::uint32_t error_event_flag_no_multiple_waiters = 0x800201B0;
inline constexpr std::uint32_t error_event_flag_illegal_pattern = 0x800201B1;
inline constexpr std::uint32_t error_wait_deleted = 0x800201B5;
inline constexpr std::uint32_t error_illegal_count = 0x800201BD;
inline constexpr std::uint32_t error_no_such_vtimer = 0x800201BE;
inline constexpr std::uint32_t error_no_such_mutex = 0x800201C3;
inline constexpr std::uint32_t error_mutex_not_owned = 0x800201C5;
inline constexpr std::uint32_t error_mutex_unlock_underflow = 0x800201C7;
inline constexpr std::uint32_t error_mutex_recursive_not_allowed = 0x800201C8;

// Object names are read as at most this many bytes.
inline constexpr std::uint64_t max_object_name = 32;

// An address the game may leave 0 (nothing is written then) or point at
// length bytes of guest memory; anything else is answered with the kernel's
// illegal-address code rather than a fault that ends the run.
bool optional_pointer_ok(const kestle::Runtime& runtime, std::uint32_t address, std::uint64_t length);
// An address the call must write through: 0 is as bad as one outside memory.
bool required_pointer_ok(const kestle::Runtime& runtime, std::uint32_t address, std::uint64_t length);


void create_sema(kestle::Runtime&, kestle::AllegrexContext&);
void delete_sema(kestle::Runtime&, kestle::AllegrexContext&);
void signal_sema(kestle::Runtime&, kestle::AllegrexContext&);
void wait_sema(kestle::Runtime&, kestle::AllegrexContext&);
void poll_sema(kestle::Runtime&, kestle::AllegrexContext&);
void create_event_flag(kestle::Runtime&, kestle::AllegrexContext&);
void delete_event_flag(kestle::Runtime&, kestle::AllegrexContext&);
void set_event_flag(kestle::Runtime&, kestle::AllegrexContext&);
void clear_event_flag(kestle::Runtime&, kestle::AllegrexContext&);
void poll_event_flag(kestle::Runtime&, kestle::AllegrexContext&);
void wait_event_flag(kestle::Runtime&, kestle::AllegrexContext&);
void create_mutex(kestle::Runtime&, kestle::AllegrexContext&);
void delete_mutex(kestle::Runtime&, kestle::AllegrexContext&);
void lock_mutex(kestle::Runtime&, kestle::AllegrexContext&);
void unlock_mutex(kestle::Runtime&, kestle::AllegrexContext&);
void create_callback(kestle::Runtime&, kestle::AllegrexContext&);
void delete_callback(kestle::Runtime&, kestle::AllegrexContext&);
void create_vtimer(kestle::Runtime&, kestle::AllegrexContext&);
void start_vtimer(kestle::Runtime&, kestle::AllegrexContext&);
void set_vtimer_handler_wide(kestle::Runtime&, kestle::AllegrexContext&);
void create_fpl(kestle::Runtime&, kestle::AllegrexContext&);
void allocate_fpl(kestle::Runtime&, kestle::AllegrexContext&);

}  // namespace zorvik::threadman_detail
