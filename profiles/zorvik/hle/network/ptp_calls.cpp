// sceNetAdhoc's PTP stream sockets: open, listen and accept, send, receive
// and flush, close, and the list of stream sockets.

#include <algorithm>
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
using adhoc::StreamInfo;
using kestle::AllegrexContext;
using kestle::GuestMemory;
using kestle::Runtime;
using std::uint32_t;
using Result = std::optional<uint32_t>;

namespace {

// Bytes per socket in the list get_ptp_stat writes: link and id (8), two MACs (12), two ports (4)
// and three 32-bit words (12).
constexpr uint32_t status_record_size = 36;

// A stream that is neither connecting nor established, as an error.
uint32_t ended_stream_error(uint32_t state) {
    // Callers first handle the states that aren't an end for them; whatever is neither refused nor
    // disconnected falls through to not_connected.
    if (state == adhoc::ptp_refused) return net_error::connection_refused;
    if (state == adhoc::ptp_disconnected) return net_error::disconnected;
    return net_error::not_connected;
}

// The stream behind id when it is one that carries data (not a listener).
std::optional<PtpEntry> data_stream(uint32_t id) {
    const std::optional<PtpEntry> entry = find_ptp(id);
    // A listener's id is treated like an unknown one, so callers answer invalid_socket for both.
    if (!entry || entry->listener) return std::nullopt;
    return entry;
}

bool own_mac_at(const GuestMemory& memory, uint32_t address) {
    // The null test comes first, so guest memory is read only at a nonzero address.
    return address != 0 && read_guest_mac(memory, address) == adhoc_mac_address();
}

void ptp_open(Runtime& rt, AllegrexContext& ctx) {
    constexpr const char* name = "sceNetAdhocPtpOpen";
    const uint32_t own = arg(ctx, 0), own_port = arg(ctx, 1), destination = arg(ctx, 2), peer_port = arg(ctx, 3),
                   buffer_size = arg(ctx, 4), retry_interval = arg(ctx, 5), retry_count = arg(ctx, 6);
    if (!net_state().adhoc_init) return finish_traced(ctx, name, 8, net_error::not_initialized);
    if (own == 0 || destination == 0) return finish_traced(ctx, name, 8, net_error::invalid_address);
    GuestMemory& memory = rt.memory();
    if (!own_mac_at(memory, own)) return finish_traced(ctx, name, 8, net_error::invalid_address);
    const adhoc::Mac peer = read_guest_mac(memory, destination);
    // A stream needs one peer other than this machine, so the broadcast address and our own are
    // both refused.
    if (peer == adhoc::broadcast_mac || peer == adhoc_mac_address()) {
        return finish_traced(ctx, name, 8, net_error::invalid_address);
    }
    if (buffer_size == 0) return finish_traced(ctx, name, 8, net_error::invalid_buffer_size);
    // Opening doesn't wait for the peer: the game gets its id at once and uses
    // sceNetAdhocPtpConnect to learn how the attempt ended. The retry count is passed on as
    // signed, so 0xFFFFFFFF becomes -1.
    const int stream = Client::get().ptp_open(static_cast<std::uint16_t>(own_port), peer,
                                              static_cast<std::uint16_t>(peer_port), buffer_size, retry_interval,
                                              static_cast<std::int32_t>(retry_count));
    if (stream <= 0) return finish_traced(ctx, name, 8, net_error::no_socket_opened);
    const auto id = static_cast<uint32_t>(stream);
    // The false marks a stream that carries data, which is what data_stream lets through.
    net_state().ptp[id] = PtpEntry{stream, false};
    finish_traced(ctx, name, 8, id, [&] { return "to " + adhoc::format_mac(peer); });
}

Result connect_state(uint32_t state, bool timed_out) {
    // An empty result means keep waiting. It comes up only while the stream is connecting and time
    // remains; a stream that is established or has ended gives its answer even at the time-out.
    switch (state) {
    case adhoc::ptp_connecting: return timed_out ? Result(net_error::timeout) : std::nullopt;
    case adhoc::ptp_established: return 0u;
    default: return ended_stream_error(state);
    }
}

Result poll_ptp_connect(uint32_t id, bool timed_out) {
    // Looked up anew on each poll, since the game can close the stream while the connect waits.
    const std::optional<PtpEntry> entry = find_ptp(id);
    if (!entry) return net_error::invalid_socket;
    return connect_state(Client::get().ptp_info(entry->stream).state, timed_out);
}

void ptp_connect(Runtime&, AllegrexContext& ctx) {
    constexpr const char* name = "sceNetAdhocPtpConnect";
    const uint32_t id = arg(ctx, 0), timeout = arg(ctx, 1), no_wait = arg(ctx, 2);
    const std::optional<PtpEntry> entry = data_stream(id);
    if (!entry) return finish_traced(ctx, name, 3, net_error::invalid_socket);
    const uint32_t state = Client::get().ptp_info(entry->stream).state;
    // The dereference relies on connect_state leaving its result empty for ptp_connecting alone,
    // the state ruled out here. A stream that is already established returns 0 right away.
    if (state != adhoc::ptp_connecting) return finish_traced(ctx, name, 3, *connect_state(state, false));
    if (no_wait != 0) return finish_traced(ctx, name, 3, net_error::would_block);
    block(ctx, name, 3, timeout, [id](bool timed_out) { return poll_ptp_connect(id, timed_out); });
}

void ptp_listen(Runtime& rt, AllegrexContext& ctx) {
    constexpr const char* name = "sceNetAdhocPtpListen";
    const uint32_t own = arg(ctx, 0), own_port = arg(ctx, 1), buffer_size = arg(ctx, 2), backlog = arg(ctx, 5);
    if (!net_state().adhoc_init) return finish_traced(ctx, name, 7, net_error::not_initialized);
    // A null address pointer ends here too, as own_mac_at returns false for it.
    if (!own_mac_at(rt.memory(), own)) return finish_traced(ctx, name, 7, net_error::invalid_address);
    if (buffer_size == 0) return finish_traced(ctx, name, 7, net_error::invalid_buffer_size);
    const int stream =
        Client::get().ptp_listen(static_cast<std::uint16_t>(own_port), buffer_size, backlog == 0 ? 1 : backlog);
    if (stream <= 0) return finish_traced(ctx, name, 7, net_error::no_socket_opened);
    const auto id = static_cast<uint32_t>(stream);
    // The true marks a listener: accept works on it, while connect, send, receive and flush refuse
    // the id.
    net_state().ptp[id] = PtpEntry{stream, true};
    finish_traced(ctx, name, 7, id);
}

Result try_ptp_accept(GuestMemory& memory, uint32_t listener_id, uint32_t mac_out, uint32_t port_out,
                      bool timed_out) {
    // The listener may be closed during the wait, so it is looked up on every attempt, the first
    // one included.
    const std::optional<PtpEntry> listener = find_ptp(listener_id);
    if (!listener) return net_error::invalid_socket;
    Client& client = Client::get();
    const int stream = client.ptp_accept(listener->stream);
    // The time-out counts only when no peer was waiting, so a stream the client has just handed
    // over is never dropped.
    if (stream <= 0) return timed_out ? Result(net_error::timeout) : std::nullopt;
    const StreamInfo info = client.ptp_info(stream);
    const auto id = static_cast<uint32_t>(stream);
    // The accepted stream gets its own entry and id, as a data stream, and the listener stays open
    // for further peers. Without this entry the game couldn't use or close the id it is given.
    net_state().ptp[id] = PtpEntry{stream, false};
    if (mac_out != 0) write_guest_mac(memory, mac_out, info.peer_mac);
    if (port_out != 0) memory.store16(port_out, info.peer_port);
    return id;
}

void ptp_accept(Runtime& rt, AllegrexContext& ctx) {
    constexpr const char* name = "sceNetAdhocPtpAccept";
    const uint32_t id = arg(ctx, 0), mac_out = arg(ctx, 1), port_out = arg(ctx, 2), timeout = arg(ctx, 3),
                   no_wait = arg(ctx, 4);
    const std::optional<PtpEntry> entry = find_ptp(id);
    if (!entry) return finish_traced(ctx, name, 5, net_error::invalid_socket);
    // Unlike data_stream's users, accept tells an unknown id from a data stream and has a separate
    // error for each.
    if (!entry->listener) return finish_traced(ctx, name, 5, net_error::not_listening);
    GuestMemory& memory = rt.memory();
    // A peer that already waits is accepted within the call, even with no_wait set.
    if (const Result result = try_ptp_accept(memory, id, mac_out, port_out, false)) {
        return finish_traced(ctx, name, 5, *result);
    }
    if (no_wait != 0) return finish_traced(ctx, name, 5, net_error::would_block);
    block(ctx, name, 5, timeout, [&memory, id, mac_out, port_out](bool timed_out) {
        return try_ptp_accept(memory, id, mac_out, port_out, timed_out);
    });
}

Result try_ptp_send(GuestMemory& memory, int stream, uint32_t data, uint32_t length_address) {
    Client& client = Client::get();
    const StreamInfo info = client.ptp_info(stream);
    // Sending needs an established stream, so one that is still connecting gets not_connected here
    // and doesn't wait.
    if (info.state != adhoc::ptp_established) return ended_stream_error(info.state);
    const uint32_t asked = memory.load32(length_address);
    if (asked == 0) return 0u;
    // A full send queue means wait. The test also keeps the unsigned subtraction below from
    // wrapping round when more is queued than the buffer size.
    if (info.send_queued >= info.buffer_size) return std::nullopt;
    // A send may be partial. With a buffer size of 8192, 8000 bytes queued and 500 asked for, 192
    // are offered to the client, and the length word then tells the game how many were taken.
    const auto count = static_cast<uint32_t>(std::min<std::uint64_t>(asked, info.buffer_size - info.send_queued));
    std::vector<std::uint8_t> bytes(count);
    memory.copy_out(data, bytes);
    const std::size_t taken = client.ptp_send(stream, bytes.data(), bytes.size());
    // The guest's length word is still untouched here, so the next attempt reads the full request
    // again.
    if (taken == 0) return std::nullopt;
    memory.store32(length_address, static_cast<uint32_t>(taken));
    return 0u;
}

Result try_ptp_receive(GuestMemory& memory, int stream, uint32_t buffer, uint32_t length_address) {
    Client& client = Client::get();
    const StreamInfo info = client.ptp_info(stream);
    // Waiting bytes are looked at before the state; an ended stream reports its error only once
    // they have been drained.
    if (info.waiting != 0) {
        // Bytes already received are handed out even after the peer closed.
        const auto count = static_cast<uint32_t>(std::min<std::uint64_t>(info.waiting, memory.load32(length_address)));
        std::vector<std::uint8_t> bytes(count);
        // With 300 bytes waiting and 128 asked for, at most 128 are taken and the rest stay for
        // the next call. Only the part really received is copied to the guest and written as the
        // length.
        const std::size_t got = client.ptp_receive(stream, bytes.data(), bytes.size());
        if (got != 0) memory.copy_in(buffer, std::span<const std::uint8_t>(bytes.data(), got));
        memory.store32(length_address, static_cast<uint32_t>(got));
        return 0u;
    }
    // An established stream with nothing to read is worth waiting for; any other state gives an
    // error at once.
    if (info.state == adhoc::ptp_established) return std::nullopt;
    return ended_stream_error(info.state);
}

using Attempt = Result (*)(GuestMemory&, int, uint32_t, uint32_t);

// Send and receive: id, data or buffer, length address, time-out, flag.
void stream_transfer(Runtime& rt, AllegrexContext& ctx, const char* name, Attempt attempt, bool is_send) {
    // Both calls take their arguments in the same order, so they share this body and differ only
    // in the attempt function and the trace text.
    const uint32_t id = arg(ctx, 0), buffer = arg(ctx, 1), length_address = arg(ctx, 2), timeout = arg(ctx, 3),
                   no_wait = arg(ctx, 4);
    const std::optional<PtpEntry> entry = data_stream(id);
    if (!entry) return finish_traced(ctx, name, 5, net_error::invalid_socket);
    if (buffer == 0 || length_address == 0) return finish_traced(ctx, name, 5, net_error::invalid_argument);
    GuestMemory& memory = rt.memory();
    // Saved for the trace, because a successful attempt overwrites this word with the count
    // transferred.
    const uint32_t asked = memory.load32(length_address);
    // An empty result is the only one that goes on to wait; a 0 inside the optional is a finished
    // call.
    if (const Result result = attempt(memory, entry->stream, buffer, length_address)) {
        return finish_traced(ctx, name, 5, *result, [&] {
            const std::string now = std::to_string(memory.load32(length_address));
            return is_send ? "len " + now : "asked " + std::to_string(asked) + " got " + now;
        });
    }
    if (no_wait != 0) return finish_traced(ctx, name, 5, net_error::would_block);
    block(ctx, name, 5, timeout, [&memory, id, buffer, length_address, attempt](bool timed_out) {
        // The wait keeps the id, not the entry, so a stream closed in the meantime ends the call
        // with invalid_socket.
        const std::optional<PtpEntry> current = data_stream(id);
        if (!current) return Result(net_error::invalid_socket);
        // Trying once more before the time-out test lets a transfer that is possible at the last
        // poll still succeed.
        if (const Result result = attempt(memory, current->stream, buffer, length_address)) return result;
        return timed_out ? Result(net_error::timeout) : std::nullopt;
    });
}

Result flush_state(const StreamInfo& info, bool timed_out) {
    // The state is tested first, so a stream that has ended reports its error even when nothing is
    // left in the queue.
    if (info.state != adhoc::ptp_established) return ended_stream_error(info.state);
    if (info.send_queued == 0) return 0u;
    // Queued bytes keep the flush waiting, and once the time is up it fails; the bytes stay
    // queued.
    return timed_out ? Result(net_error::timeout) : std::nullopt;
}

Result poll_ptp_flush(uint32_t id, bool timed_out) {
    // A stream closed during the flush is no longer found and ends the wait with invalid_socket.
    const std::optional<PtpEntry> entry = data_stream(id);
    if (!entry) return net_error::invalid_socket;
    return flush_state(Client::get().ptp_info(entry->stream), timed_out);
}

void ptp_flush(Runtime&, AllegrexContext& ctx) {
    constexpr const char* name = "sceNetAdhocPtpFlush";
    const uint32_t id = arg(ctx, 0), timeout = arg(ctx, 1), no_wait = arg(ctx, 2);
    const std::optional<PtpEntry> entry = data_stream(id);
    if (!entry) return finish_traced(ctx, name, 3, net_error::invalid_socket);
    // With an empty queue the flush succeeds at once, whatever no_wait says.
    if (const Result result = flush_state(Client::get().ptp_info(entry->stream), false)) {
        return finish_traced(ctx, name, 3, *result);
    }
    if (no_wait != 0) return finish_traced(ctx, name, 3, net_error::would_block);
    block(ctx, name, 3, timeout, [id](bool timed_out) { return poll_ptp_flush(id, timed_out); });
}

void ptp_close(Runtime&, AllegrexContext& ctx) {
    const uint32_t id = arg(ctx, 0);
    // Listeners are closed through here as well, which is why this uses find_ptp and not
    // data_stream.
    const std::optional<PtpEntry> entry = find_ptp(id);
    if (!entry) return finish_traced(ctx, "sceNetAdhocPtpClose", 2, net_error::invalid_socket);
    Client::get().ptp_close(entry->stream);
    // Once the id is gone, calls still waiting on it end with invalid_socket at their next poll.
    net_state().ptp.erase(id);
    finish_traced(ctx, "sceNetAdhocPtpClose", 2, 0);
}

uint32_t status_state(uint32_t state) {
    // Turns the client's states into the numbers the guest's record holds; a refused or
    // disconnected stream shows as 0.
    switch (state) {
    case adhoc::ptp_listening: return 1;
    case adhoc::ptp_connecting: return 2;
    case adhoc::ptp_established: return 4;
    default: return 0;
    }
}

void get_ptp_stat(Runtime& rt, AllegrexContext& ctx) {
    constexpr const char* name = "sceNetAdhocGetPtpStat";
    const uint32_t length_address = arg(ctx, 0), buffer = arg(ctx, 1);
    if (length_address == 0) return finish_traced(ctx, name, 2, net_error::invalid_argument);
    GuestMemory& memory = rt.memory();
    const std::map<uint32_t, PtpEntry>& sockets = net_state().ptp;
    const auto total = static_cast<uint32_t>(sockets.size());
    // A null buffer asks for the size needed: with 3 sockets open the length word becomes 108. The
    // game can then call again with a buffer of that size.
    if (buffer == 0) {
        memory.store32(length_address, total * status_record_size);
        return finish_traced(ctx, name, 2, 0, [&] { return std::to_string(total) + " sockets"; });
    }
    // Only whole records are written. A length of 100 gives 100 / 36 = 2, so 2 of 3 sockets are
    // listed, lowest ids first because the map is sorted.
    const uint32_t capacity = memory.load32(length_address) / status_record_size;
    const uint32_t count = std::min(total, capacity);
    const adhoc::Mac own = adhoc_mac_address();
    Client& client = Client::get();
    uint32_t n = 0;
    for (const auto& [id, entry] : sockets) {
        if (n >= count) break;
        const StreamInfo info = client.ptp_info(entry.stream);
        const uint32_t record = buffer + status_record_size * n;
        // Each record holds the guest address of the next and the last one holds 0. For 2 records
        // at 0x1000, the first links to 0x1024. The test uses count, not total, so a list cut
        // short still ends properly.
        memory.store32(record, n + 1 < count ? record + status_record_size : 0);
        memory.store32(record + 4, id);
        // Two 6-byte addresses lie back to back at offsets 8 and 14, which puts the ports at 20
        // and 22 and the next word at 24.
        write_guest_mac(memory, record + 8, own);
        write_guest_mac(memory, record + 14, info.peer_mac);
        memory.store16(record + 20, info.local_port);
        memory.store16(record + 22, info.peer_port);
        memory.store32(record + 24, static_cast<uint32_t>(info.unsent));
        // A listener carries no data itself, so its count of waiting bytes is given as 0.
        memory.store32(record + 28, entry.listener ? 0 : static_cast<uint32_t>(info.waiting));
        memory.store32(record + 32, status_state(info.state));
        ++n;
    }
    // The length word now tells how many bytes were filled, which can be less than the game
    // offered.
    memory.store32(length_address, n * status_record_size);
    finish_traced(ctx, name, 2, 0, [&] { return std::to_string(n) + " sockets"; });
}

}  // namespace

void register_ptp(HleRegistrar& registrar) {
    registrar.add("sceNetAdhoc", "sceNetAdhocPtpOpen", ptp_open);
    registrar.add("sceNetAdhoc", "sceNetAdhocPtpConnect", ptp_connect);
    registrar.add("sceNetAdhoc", "sceNetAdhocPtpListen", ptp_listen);
    registrar.add("sceNetAdhoc", "sceNetAdhocPtpAccept", ptp_accept);
    // Send and receive need a lambda each to pick their attempt function; the name passed in is
    // the one shown in the trace.
    registrar.add("sceNetAdhoc", "sceNetAdhocPtpSend", [](Runtime& rt, AllegrexContext& ctx) {
        stream_transfer(rt, ctx, "sceNetAdhocPtpSend", try_ptp_send, true);
    });
    registrar.add("sceNetAdhoc", "sceNetAdhocPtpRecv", [](Runtime& rt, AllegrexContext& ctx) {
        stream_transfer(rt, ctx, "sceNetAdhocPtpRecv", try_ptp_receive, false);
    });
    registrar.add("sceNetAdhoc", "sceNetAdhocPtpFlush", ptp_flush);
    registrar.add("sceNetAdhoc", "sceNetAdhocPtpClose", ptp_close);
    registrar.add("sceNetAdhoc", "sceNetAdhocGetPtpStat", get_ptp_stat);
}

}  // namespace zorvik
