// Server bytes through the ad hoc client's own readers: the control
// channel's framing and messages, a datagram socket's records and a stream
// socket's notice and blocks, for an open socket and a listener. The first
// byte picks the reader; the rest is the input.
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "profiles/zorvik/adhoc/client_impl.h"
#include "profiles/zorvik/adhoc/network_log.h"

using namespace zorvik::adhoc;

namespace {

Client::Impl& client() {
    // Idle: never started, and its thread ended, so nothing connects.
    static Client::Impl* const impl = [] {
        auto* m = new Client::Impl(ClientOptions{steady_now, [] { return 10000u; }, net::resolve_server});
        // Its thread's idle passes would allocate between and during runs.
        m->stop.store(true);
        m->thread.join();
        m->join_target = "fuzz";
        // The process-wide network log keeps its last lines. Full from the
        // start, each new line pushes one out, so a run frees what it
        // allocates: libFuzzer runs a whole leak check after each run that
        // does not, which made this target fifteen times slower.
        for (std::size_t i = 0; i < network_log_capacity; ++i) log_trace("fuzz");
        return m;
    }();
    return *impl;
}

// Empties a member and gives back its storage.
template <typename T>
void release(T& member) {
    T().swap(member);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    Client::Impl& m = client();
    Client::Impl::Lock lock(m);
    const SteadyTime now = m.now();
    const Bytes input(data + 1, data + size);
    switch (data[0] % 4) {
        case 0:
            m.logged_in = true;
            m.ctl.input = input;
            m.handle_ctl_input(now);
            break;
        case 1: {
            PdpSocket& socket = m.pdp[1];
            socket.buffer_size = 4096;
            socket.link.input = input;
            m.read_datagrams(1, socket, now);
            m.pdp.erase(1);
            break;
        }
        default: {
            PtpSocket& socket = m.ptp[2];
            socket.kind = data[0] % 4 == 2 ? 1 : 0;
            socket.state = socket.kind == 0 ? ptp_listening : ptp_connecting;
            socket.link.input = input;
            m.read_stream(2, socket, now);
            m.ptp.erase(2);
            break;
        }
    }
    // What a run may have grown, back to empty with its storage.
    release(m.ctl.input);
    release(m.ctl.output);
    release(m.peers);
    release(m.last_heard);
    release(m.events);
    release(m.pending_log);
    release(m.pending_scan);
    release(m.scan_results);
    release(m.last_error);
    {
        const std::lock_guard chat(m.chat_mutex);
        release(m.chat_in);
    }
    m.group.reset();
    m.join_target = "fuzz";
    return 0;
}
