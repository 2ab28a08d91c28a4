#pragma once

// The state the emulated network handlers share, and the PSP result codes
// they report. Only the emulation thread touches it, so it has no lock.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace zorvik {

// A guest adhocctl event handler and the argument handed back to it.
struct CtlHandler {
    std::uint32_t function = 0;
    std::uint32_t argument = 0;
};

struct PdpEntry {
    int socket = 0;  // the client's handle, also the id the game sees
    std::uint16_t port = 0;
    std::uint32_t buffer_size = 0;
};

struct PtpEntry {
    int stream = 0;  // the client's handle, also the id the game sees
    bool listener = false;
};

struct NetState {
    bool adhoc_init = false;
    bool ctl_init = false;
    std::string product = "TQRZ04172";
    std::map<int, CtlHandler> handlers;
    int next_handler_id = 1;
    std::map<std::uint32_t, PdpEntry> pdp;
    std::map<std::uint32_t, PtpEntry> ptp;
    int netconf_status = 0;  // 0 none, 1 started, 2 running, 3 finished, 4 shutting down
    std::uint32_t netconf_params = 0;
    bool netconf_joining = false;
    std::uint32_t netconf_result = 0;
    bool hook_installed = false;
};

NetState& net_state();

// sceNetAdhocDiscover's status: 2 after InitStart, 0 otherwise.
int& discover_status();

std::optional<PdpEntry> find_pdp(std::uint32_t id);
std::optional<PtpEntry> find_ptp(std::uint32_t id);

namespace net_error {
inline constexpr std::uint32_t invalid_socket = 0x80410701;
inline constexpr std::uint32_t invalid_address = 0x80410702;
inline constexpr std::uint32_t invalid_buffer_size = 0x80410704;
inline constexpr std::uint32_t invalid_data_length = 0x80410705;
inline constexpr std::uint32_t buffer_too_small = 0x80400706;
inline constexpr std::uint32_t would_block = 0x80410709;
inline constexpr std::uint32_t no_socket_opened = 0x8041070A;
inline constexpr std::uint32_t not_connected = 0x8041070B;
inline constexpr std::uint32_t disconnected = 0x8041070C;
inline constexpr std::uint32_t not_listening = 0x8040070E;
inline constexpr std::uint32_t invalid_argument = 0x80410711;
inline constexpr std::uint32_t not_initialized = 0x80410712;
inline constexpr std::uint32_t already_initialized = 0x80410713;
inline constexpr std::uint32_t timeout = 0x80410715;
inline constexpr std::uint32_t connection_refused = 0x80410718;
inline constexpr std::uint32_t kernel_timeout = 0x800201A8;

inline constexpr std::uint32_t ctl_invalid_argument = 0x80410B04;
inline constexpr std::uint32_t ctl_join_failed = 0x80410B05;
inline constexpr std::uint32_t ctl_no_such_handler = 0x80410B06;
inline constexpr std::uint32_t ctl_already_initialized = 0x80410B07;
inline constexpr std::uint32_t ctl_not_initialized = 0x80410B08;
inline constexpr std::uint32_t ctl_failed = 0x80410B0E;
inline constexpr std::uint32_t ctl_too_many_handlers = 0x80410B12;

inline constexpr std::uint32_t dialog_busy = 0x80110001;
}  // namespace net_error

}  // namespace zorvik
