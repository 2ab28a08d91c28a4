// sceNetAdhoc's start and stop, and its PDP datagram sockets.

#include <vector>

#include "profiles/zorvik/adhoc/client.h"
#include "profiles/zorvik/hle/kernel/hle_registrar.h"
#include "profiles/zorvik/hle/network/net_calls.h"
#include "profiles/zorvik/hle/network/net_handlers.h"
#include "profiles/zorvik/hle/network/net_identity.h"
#include "profiles/zorvik/hle/network/net_state.h"
#include "runtime/guest_memory.h"

namespace zorvik {

using adhoc::Client;
using kestle::AllegrexContext;
using kestle::GuestMemory;
using kestle::Runtime;
using std::uint32_t;

namespace {

// Largest payload a send accepts, in bytes: 10240 passes and 10241 is refused.
constexpr uint32_t max_datagram = 10240;

void adhoc_init(Runtime&, AllegrexContext& ctx) {
    NetState& state = net_state();
    // A second start without a stop in between is an error and leaves the open sockets alone.
    if (state.adhoc_init) {
        finish_traced(ctx, "sceNetAdhocInit", 0, net_error::already_initialized);
        return;
    }
    state.adhoc_init = true;
    install_ctl_event_hook();
    finish_traced(ctx, "sceNetAdhocInit", 0, 0);
}

void adhoc_term(Runtime&, AllegrexContext& ctx) {
    NetState& state = net_state();
    // Sockets the game left open are closed in the client before the maps that hold their handles
    // are cleared. With none open the client isn't touched, and a stop without a start still
    // returns 0. A receive that is still waiting finds its id gone at its next poll and ends with
    // invalid_socket.
    if (!state.pdp.empty() || !state.ptp.empty()) {
        Client& client = Client::get();
        for (const auto& [id, entry] : state.pdp) client.pdp_close(entry.socket);
        for (const auto& [id, entry] : state.ptp) client.ptp_close(entry.stream);
    }
    state.pdp.clear();
    state.ptp.clear();
    state.adhoc_init = false;
    finish_traced(ctx, "sceNetAdhocTerm", 0, 0);
}

void pdp_create(Runtime& rt, AllegrexContext& ctx) {
    constexpr const char* name = "sceNetAdhocPdpCreate";
    const uint32_t own = arg(ctx, 0), port = arg(ctx, 1), buffer_size = arg(ctx, 2);
    // The order of the checks decides which error a call with several bad arguments gets: the
    // missing start first, then the address pointer, the buffer size and last the address itself.
    if (!net_state().adhoc_init) return finish_traced(ctx, name, 4, net_error::not_initialized);
    if (own == 0) return finish_traced(ctx, name, 4, net_error::invalid_address);
    if (buffer_size == 0) return finish_traced(ctx, name, 4, net_error::invalid_buffer_size);
    const adhoc::Mac mac = read_guest_mac(rt.memory(), own);
    // The game has to name this machine's own MAC as the local end; another one is refused and
    // shown in the trace.
    if (mac != adhoc_mac_address()) {
        return finish_traced(ctx, name, 4, net_error::invalid_address,
                             [&] { return adhoc::format_mac(mac) + " is not ours"; });
    }
    // The port arrives as a 32-bit argument and keeps its low 16 bits, so 0x12345 opens port
    // 0x2345.
    const int socket = Client::get().pdp_open(static_cast<std::uint16_t>(port), buffer_size);
    // Only positive handles are kept. Their top bit is clear, so an id returned to the game can't
    // be mistaken for an error code such as 0x80410701.
    if (socket <= 0) return finish_traced(ctx, name, 4, net_error::no_socket_opened);
    const auto id = static_cast<uint32_t>(socket);
    net_state().pdp[id] = PdpEntry{socket, static_cast<std::uint16_t>(port), buffer_size};
    finish_traced(ctx, name, 4, id);
}

void pdp_delete(Runtime&, AllegrexContext& ctx) {
    const uint32_t id = arg(ctx, 0);
    const std::optional<PdpEntry> entry = find_pdp(id);
    // A second delete of the same id ends here, because the first one erased the entry.
    if (!entry) return finish_traced(ctx, "sceNetAdhocPdpDelete", 2, net_error::invalid_socket);
    Client::get().pdp_close(entry->socket);
    net_state().pdp.erase(id);
    finish_traced(ctx, "sceNetAdhocPdpDelete", 2, 0);
}

void pdp_send(Runtime& rt, AllegrexContext& ctx) {
    constexpr const char* name = "sceNetAdhocPdpSend";
    const uint32_t destination = arg(ctx, 1), port = arg(ctx, 2), data = arg(ctx, 3), length = arg(ctx, 4);
    const std::optional<PdpEntry> entry = find_pdp(arg(ctx, 0));
    if (!entry) return finish_traced(ctx, name, 7, net_error::invalid_socket);
    if (destination == 0) return finish_traced(ctx, name, 7, net_error::invalid_address);
    // An empty datagram is allowed and may come with a null data pointer. The upper limit has to
    // be tested before the vector below is sized from the guest's length.
    if (length > max_datagram || (length != 0 && data == 0)) {
        return finish_traced(ctx, name, 7, net_error::invalid_data_length);
    }
    GuestMemory& memory = rt.memory();
    const adhoc::Mac mac = read_guest_mac(memory, destination);
    std::vector<std::uint8_t> bytes(length);
    if (length != 0) memory.copy_out(data, bytes);
    Client::get().pdp_send(entry->socket, mac, static_cast<std::uint16_t>(port), bytes.data(), bytes.size());
    finish_traced(ctx, name, 7, 0, [&] { return "to " + adhoc::format_mac(mac); });
}

// One receive attempt; no value while nothing waits.
std::optional<uint32_t> try_pdp_receive(GuestMemory& memory, const PdpEntry& entry, uint32_t mac_out,
                                        uint32_t port_out, uint32_t buffer, uint32_t length_address) {
    Client& client = Client::get();
    // Peeking gives the size without taking the datagram. No value means nothing waits, while a
    // size of 0 is a real, empty datagram that still gets received.
    const std::optional<std::size_t> size = client.pdp_peek(entry.socket);
    if (!size) return std::nullopt;
    // On entry the guest's word holds the room in its buffer, on return the datagram's size. With
    // room for 64 bytes and 100 waiting, the word becomes 100 and the call returns
    // buffer_too_small.
    if (memory.load32(length_address) < *size) {
        // The datagram stays queued for a call with room for it.
        memory.store32(length_address, static_cast<uint32_t>(*size));
        return net_error::buffer_too_small;
    }
    const std::optional<adhoc::Datagram> datagram = client.pdp_receive(entry.socket);
    if (!datagram) return std::nullopt;
    if (!datagram->data.empty()) memory.copy_in(buffer, datagram->data);
    memory.store32(length_address, static_cast<uint32_t>(datagram->data.size()));
    // The sender's address and port are optional outputs; a null pointer skips either one.
    if (mac_out != 0) write_guest_mac(memory, mac_out, datagram->mac);
    if (port_out != 0) memory.store16(port_out, datagram->port);
    return 0;
}

void pdp_recv(Runtime& rt, AllegrexContext& ctx) {
    constexpr const char* name = "sceNetAdhocPdpRecv";
    const uint32_t id = arg(ctx, 0), mac_out = arg(ctx, 1), port_out = arg(ctx, 2), buffer = arg(ctx, 3),
                   length_address = arg(ctx, 4), timeout = arg(ctx, 5), no_wait = arg(ctx, 6);
    const std::optional<PdpEntry> entry = find_pdp(id);
    if (!entry) return finish_traced(ctx, name, 7, net_error::invalid_socket);
    if (buffer == 0 || length_address == 0) return finish_traced(ctx, name, 7, net_error::invalid_argument);
    GuestMemory& memory = rt.memory();
    // The first attempt runs within the call, so waiting data is returned whatever no_wait says.
    // An optional that holds 0 counts as true, so success and errors both finish here.
    if (const auto result = try_pdp_receive(memory, *entry, mac_out, port_out, buffer, length_address)) {
        return finish_traced(ctx, name, 7, *result);
    }
    if (no_wait != 0) return finish_traced(ctx, name, 7, net_error::would_block);
    block(ctx, name, 7, timeout, [&memory, id, mac_out, port_out, buffer, length_address](bool timed_out) {
        // The game may delete the socket while this call waits, so each poll looks the id up again
        // instead of using the entry found at the start.
        const std::optional<PdpEntry> current = find_pdp(id);
        if (!current) return std::optional<uint32_t>(net_error::invalid_socket);
        // The attempt comes before the time-out test, so a datagram that is there at the last poll
        // is still delivered.
        if (auto result = try_pdp_receive(memory, *current, mac_out, port_out, buffer, length_address)) return result;
        return timed_out ? std::optional<uint32_t>(net_error::timeout) : std::nullopt;
    });
}

}  // namespace

void register_pdp(HleRegistrar& registrar) {
    registrar.add("sceNetAdhoc", "sceNetAdhocInit", adhoc_init);
    registrar.add("sceNetAdhoc", "sceNetAdhocTerm", adhoc_term);
    registrar.add("sceNetAdhoc", "sceNetAdhocPdpCreate", pdp_create);
    registrar.add("sceNetAdhoc", "sceNetAdhocPdpDelete", pdp_delete);
    registrar.add("sceNetAdhoc", "sceNetAdhocPdpSend", pdp_send);
    registrar.add("sceNetAdhoc", "sceNetAdhocPdpRecv", pdp_recv);
}

}  // namespace zorvik
