// Peer bytes through the ad hoc server's own input handling: control
// framing, logins, groups, scans and chat, relay init records, datagram
// routing and stream forwarding, on connection records without sockets.
//
// Input: records of [connection selector][length][bytes]. Selectors 0-3 are
// control connections, 4-11 relay connections (sources alternate between two
// addresses, so that the login-address checks are reached both ways); the
// selector's top bit advances the clock by six seconds first, reaching the
// time-outs.
#include <cstddef>
#include <cstdint>

#include "profiles/zorvik/adhoc/network_log.h"
#include "profiles/zorvik/adhoc/server_impl.h"

using namespace zorvik::adhoc;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The process-wide network log keeps its last lines. Full from the start,
    // each new line pushes one out, so a run frees what it allocates:
    // libFuzzer runs a whole leak check after each run that does not.
    static const bool log_full = [] {
        for (std::size_t i = 0; i < network_log_capacity; ++i) log_trace("fuzz");
        return true;
    }();
    (void)log_full;
    Server::Impl impl(steady_now);
    impl.now = SteadyTime{} + std::chrono::hours(1);
    for (int key = 1; key <= 12; ++key) {
        const std::uint8_t source = static_cast<std::uint8_t>(1 + (key & 1));
        Connection c;
        c.address = net::Address::ipv4_address(127, 0, 0, source, static_cast<std::uint16_t>(40000 + key));
        c.host = c.address.host();
        c.accepted_at = c.last_received_at = impl.now;
        if (key <= 4) {
            static_cast<Connection&>(impl.controls[key]) = c;
        } else {
            static_cast<Connection&>(impl.relays[key]) = c;
        }
    }
    impl.next_key = 13;
    std::size_t at = 0;
    while (at + 2 <= size) {
        const std::uint8_t selector = data[at];
        const std::size_t length = std::min<std::size_t>(data[at + 1], size - at - 2);
        at += 2;
        if ((selector & 0x80) != 0) impl.now += std::chrono::seconds(6);
        const int key = 1 + (selector & 0x7F) % 12;
        Connection* c = key <= 4 ? static_cast<Connection*>(impl.controls.count(key) ? &impl.controls[key] : nullptr)
                                 : static_cast<Connection*>(impl.relays.count(key) ? &impl.relays[key] : nullptr);
        if (c != nullptr) {
            c->input.insert(c->input.end(), data + at, data + at + length);
            c->last_received_at = impl.now;
        }
        at += length;
        // One pass of the server loop without the sockets.
        for (auto& [k, control] : impl.controls) {
            if (!control.input.empty() && !control.closed) impl.handle_control_input(control);
        }
        for (auto& [k, relay] : impl.relays) {
            if (!relay.closed) impl.handle_relay(k, relay);
        }
        impl.expire();
        impl.remove_closed();
        for (auto& [k, control] : impl.controls) control.output.clear();
        for (auto& [k, relay] : impl.relays) {
            relay.output.clear();
            if (relay.close_after_flush) relay.closed = true;
        }
        impl.remove_closed();
    }
    return 0;
}
