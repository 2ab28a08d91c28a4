/*
 * Holds the shared network state in function-local statics, built on first use, and looks sockets
 * up by id. The lookups return copies, so a caller's entry outlives an erase from the map.
 */
#include "profiles/zorvik/hle/network/net_state.h"

namespace zorvik {

NetState& net_state() {
    static NetState state;
    return state;
}

int& discover_status() {
    static int status = 0;
    return status;
}

std::optional<PdpEntry> find_pdp(std::uint32_t id) {
    const auto& map = net_state().pdp;
    const auto it = map.find(id);
    if (it == map.end()) return std::nullopt;
    return it->second;
}

std::optional<PtpEntry> find_ptp(std::uint32_t id) {
    const auto& map = net_state().ptp;
    const auto it = map.find(id);
    if (it == map.end()) return std::nullopt;
    return it->second;
}

}  // namespace zorvik
