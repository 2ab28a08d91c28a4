// sceNetAdhocctl: the library's start and stop, the game's event handlers,
// scans, group membership and the lists of groups and peers.

#include <string>
#include <vector>

#include "profiles/zorvik/adhoc/client.h"
#include "profiles/zorvik/hle/kernel/hle_registrar.h"
#include "profiles/zorvik/hle/kernel/kernel.h"
#include "profiles/zorvik/hle/network/net_calls.h"
#include "profiles/zorvik/hle/network/net_handlers.h"
#include "profiles/zorvik/hle/network/net_identity.h"
#include "profiles/zorvik/hle/network/net_state.h"
#include "runtime/guest_memory.h"
#include "runtime/thread_identity.h"

namespace zorvik {

using adhoc::Client;
using adhoc::CtlEvent;
using kestle::AllegrexContext;
using kestle::GuestMemory;
using kestle::Runtime;
using std::uint32_t;

namespace {

// These numbers reach the game as the first argument of its handlers, so they are part of the
// guest interface.
constexpr uint32_t event_error = 0, event_connected = 1, event_disconnected = 2, event_scan_complete = 3;
constexpr uint32_t max_handlers = 4;
// Bytes in a scan record: link at 0, a word at 4, name at 8, MAC at 16, a halfword at 22 and a
// word at 24, which ends at 28.
constexpr uint32_t scan_record_size = 28;
// Bytes in a peer record: link at 0, nickname at 4 for 128 bytes, MAC at 132, a halfword at 138, a
// word at 140 and a 64-bit time at 144, which ends at 152.
constexpr uint32_t peer_record_size = 152;

// Queues one interrupt call per registered handler instead of running guest code here. Each
// handler gets the event, the error and the argument it was registered with; with no handlers the
// event simply passes.
void notify_ctl_handlers(uint32_t event, uint32_t error) {
    for (const auto& [id, handler] : net_state().handlers) {
        if (Client::tracing()) {
            log_trace("handler " + std::to_string(id) + " at " + kestle::hex32(handler.function) + " gets event " +
                      std::to_string(event) + " error " + kestle::hex32(error));
        }
        kernel().queue_interrupt(InterruptCall{handler.function, {event, error, handler.argument, 0}, {}});
    }
}

// The length protocol of the scan and peer lists: with no buffer the size
// of the whole list; else as many whole records as fit. Returns the count.
template <class Entry, class Write>
uint32_t write_list(GuestMemory& memory, uint32_t length_address, uint32_t buffer, const std::vector<Entry>& entries,
                    uint32_t record_size, Write write_record) {
    const auto total = static_cast<uint32_t>(entries.size());
    if (buffer == 0) {
        // The size query writes no records: 3 groups of 28 bytes store 84 at the length address.
        memory.store32(length_address, total * record_size);
        return total;
    }
    // The length word is both input and output: it holds the buffer size in bytes now and the
    // bytes used at the end. Division drops a partial record, so with 3 scan entries and a length
    // of 60 the capacity is 2 and 56 is stored back.
    const uint32_t capacity = memory.load32(length_address) / record_size;
    const uint32_t n = std::min(total, capacity);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t record = buffer + i * record_size;
        // Records form a linked list in guest memory. With n = 2 the first points to buffer +
        // record_size and the second holds 0, which marks the end, even when further entries did
        // not fit.
        memory.store32(record, i + 1 < n ? record + record_size : 0);
        write_record(record, entries[i]);
    }
    memory.store32(length_address, n * record_size);
    return n;
}

void ctl_init(Runtime& rt, AllegrexContext& ctx) {
    NetState& state = net_state();
    // A second init is refused before anything changes, so the running client and the stored
    // product stay as they are.
    if (state.ctl_init) {
        finish_traced(ctx, "sceNetAdhocctlInit", 3, net_error::ctl_already_initialized);
        return;
    }
    if (const uint32_t id = arg(ctx, 2); id != 0) {
        // The product code follows the first word of the guest structure. Only a full nine
        // characters replace the stored product; a shorter string leaves the earlier one in place.
        const std::string code = read_cstring(rt.memory(), id + 4, 9);
        if (code.size() == 9) state.product = code;
    }
    state.ctl_init = true;
    install_ctl_event_hook();
    // This must follow the product update, because adhoc_start_client copies net_state().product
    // into the client's identity.
    adhoc_start_client();
    finish_traced(ctx, "sceNetAdhocctlInit", 3, 0, [&] { return "product " + state.product; });
}

// Ends with 0 even if init never ran, and stops the client only when it did. Handlers are dropped
// in either case, so events taken later call no guest function until the game registers again.
void ctl_term(Runtime&, AllegrexContext& ctx) {
    NetState& state = net_state();
    if (state.ctl_init) Client::get().stop();
    state.ctl_init = false;
    state.handlers.clear();
    finish_traced(ctx, "sceNetAdhocctlTerm", 0, 0);
}

void add_handler(Runtime&, AllegrexContext& ctx) {
    NetState& state = net_state();
    uint32_t result = 0;
    // A null function is refused first, whether or not there is room, so every stored handler has
    // a nonzero address to call.
    if (arg(ctx, 0) == 0) {
        result = net_error::ctl_invalid_argument;
    } else if (state.handlers.size() >= max_handlers) {
        result = net_error::ctl_too_many_handlers;
    } else {
        // Ids come from a running counter and not from the map's size, so deleting a handler does
        // not make its id come up again for the next one.
        const int id = state.next_handler_id++;
        state.handlers[id] = CtlHandler{arg(ctx, 0), arg(ctx, 1)};
        result = static_cast<uint32_t>(id);
    }
    finish_traced(ctx, "sceNetAdhocctlAddHandler", 2, result);
}

void del_handler(Runtime&, AllegrexContext& ctx) {
    // erase returns how many entries went, so an unknown or already deleted id gives the
    // no-such-handler error.
    const bool removed = net_state().handlers.erase(static_cast<int>(arg(ctx, 0))) != 0;
    finish_traced(ctx, "sceNetAdhocctlDelHandler", 1, removed ? 0 : net_error::ctl_no_such_handler);
}

void scan(Runtime&, AllegrexContext& ctx) {
    if (!net_state().ctl_init) {
        finish_traced(ctx, "sceNetAdhocctlScan", 0, net_error::ctl_not_initialized);
        return;
    }
    // Only starts the scan; the 0 below means it was requested. Completion arrives later as
    // CtlEvent::scan_complete, and get_scan_info then reads the groups.
    Client::get().scan();
    finish_traced(ctx, "sceNetAdhocctlScan", 0, 0);
}

// The checks both lists share; a result ends the call.
std::optional<uint32_t> list_refusal(const AllegrexContext& ctx) {
    if (!net_state().ctl_init) return net_error::ctl_not_initialized;
    // Word 0 is the length address, which write_list stores through with or without a buffer, so
    // null cannot go on. The init check comes first and decides the error when both fail.
    if (arg(ctx, 0) == 0) return net_error::ctl_invalid_argument;
    return std::nullopt;
}

void get_scan_info(Runtime& rt, AllegrexContext& ctx) {
    if (const auto refusal = list_refusal(ctx)) {
        finish_traced(ctx, "sceNetAdhocctlGetScanInfo", 2, *refusal);
        return;
    }
    GuestMemory& memory = rt.memory();
    const std::vector<adhoc::GroupInfo> groups = Client::get().scan_results();
    const uint32_t n = write_list(memory, arg(ctx, 0), arg(ctx, 1), groups, scan_record_size,
                                  [&](uint32_t record, const adhoc::GroupInfo& group) {
                                      memory.store32(record + 4, 1);
                                      for (uint32_t i = 0; i < 8; ++i) {
                                          // The name field is exactly eight bytes, padded with
                                          // zeros: a five-letter name gets three, and an
                                          // eight-letter name has no terminator.
                                          memory.store8(record + 8 + i,
                                                        i < group.name.size() ? static_cast<std::uint8_t>(group.name[i])
                                                                              : 0);
                                      }
                                      write_guest_mac(memory, record + 16, group.bssid);
                                      memory.store16(record + 22, 0);
                                      memory.store32(record + 24, 1);
                                  });
    finish_traced(ctx, "sceNetAdhocctlGetScanInfo", 2, 0, [&] { return std::to_string(n) + " groups"; });
}

void disconnect(Runtime&, AllegrexContext& ctx) {
    if (!net_state().ctl_init) {
        finish_traced(ctx, "sceNetAdhocctlDisconnect", 0, net_error::ctl_not_initialized);
        return;
    }
    Client& client = Client::get();
    // Membership must be read before leave() ends it, or the handlers would not be told of the
    // disconnect.
    const bool was_in_group = client.in_group();
    client.leave();
    // Events queued before the leave reach the handlers first.
    deliver_ctl_events();
    if (was_in_group) notify_ctl_handlers(event_disconnected, 0);
    finish_traced(ctx, "sceNetAdhocctlDisconnect", 0, 0);
}

void get_peer_list(Runtime& rt, AllegrexContext& ctx) {
    if (const auto refusal = list_refusal(ctx)) {
        finish_traced(ctx, "sceNetAdhocctlGetPeerList", 2, *refusal);
        return;
    }
    // Events already waiting are turned into handler calls before the peers are read, without
    // waiting for the next VBlank hook.
    deliver_ctl_events();
    GuestMemory& memory = rt.memory();
    // Read once, so all records of one list carry the same time.
    const std::uint64_t now = kernel().now_us();
    const std::vector<adhoc::Peer> peers = Client::get().peers();
    const uint32_t n = write_list(memory, arg(ctx, 0), arg(ctx, 1), peers, peer_record_size,
                                  [&](uint32_t record, const adhoc::Peer& peer) {
                                      write_cstring(memory, record + 4, peer.nickname, 128);
                                      write_guest_mac(memory, record + 132, peer.mac);
                                      memory.store16(record + 138, 0);
                                      memory.store32(record + 140, 0);
                                      store64(memory, record + 144, now);
                                  });
    finish_traced(ctx, "sceNetAdhocctlGetPeerList", 2, 0, [&] { return std::to_string(n) + " peers"; });
}

}  // namespace

void finish_netconf(unsigned int result) {
    NetState& state = net_state();
    // Clearing the flag makes the first result final: a later call returns here and cannot
    // overwrite it. A join outside the dialog also ends here.
    if (!state.netconf_joining) return;
    state.netconf_joining = false;
    state.netconf_result = result;
    if (Client::tracing()) log_trace("netconf finished, result " + kestle::hex32(result));
}

void deliver_ctl_events() {
    // take_events hands over the queued events, and they are processed in that order. Handler
    // calls are only queued, so no guest code runs inside this loop.
    for (const CtlEvent event : Client::get().take_events()) {
        switch (event) {
        case CtlEvent::joined:
            notify_ctl_handlers(event_connected, 0);
            finish_netconf(0);
            break;
        case CtlEvent::group_lost:
            notify_ctl_handlers(event_disconnected, 0);
            break;
        case CtlEvent::scan_complete:
            notify_ctl_handlers(event_scan_complete, 0);
            break;
        case CtlEvent::failed:
            // The flag must be tested before finish_netconf, which clears it. It decides the error
            // the handlers see: ctl_join_failed during a dialog join, ctl_failed otherwise.
            if (net_state().netconf_joining) {
                finish_netconf(net_error::ctl_join_failed);
                notify_ctl_handlers(event_error, net_error::ctl_join_failed);
            } else {
                notify_ctl_handlers(event_error, net_error::ctl_failed);
            }
            break;
        }
    }
}

void register_adhocctl(HleRegistrar& registrar) {
    registrar.add("sceNetAdhocctl", "sceNetAdhocctlInit", ctl_init);
    registrar.add("sceNetAdhocctl", "sceNetAdhocctlTerm", ctl_term);
    registrar.add("sceNetAdhocctl", "sceNetAdhocctlAddHandler", add_handler);
    registrar.add("sceNetAdhocctl", "sceNetAdhocctlDelHandler", del_handler);
    registrar.add("sceNetAdhocctl", "sceNetAdhocctlScan", scan);
    registrar.add("sceNetAdhocctl", "sceNetAdhocctlGetScanInfo", get_scan_info);
    registrar.add("sceNetAdhocctl", "sceNetAdhocctlDisconnect", disconnect);
    registrar.add("sceNetAdhocctl", "sceNetAdhocctlGetPeerList", get_peer_list);
}

}  // namespace zorvik
